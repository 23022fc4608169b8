#pragma once
// The three loss charts of a Cable Analysis state drawn into a PNG file, offscreen.

#include <string>

#include "cable/CableAnalysisCore.h"

namespace qora::cable {

bool renderLossChartsPng(const CablePageState& state, const std::string& path, std::string& error);

}  // namespace qora::cable
