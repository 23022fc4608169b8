#pragma once
// The system's message text for an error code, as the setup programs report it.

#include <string>

#include "platform/Types.h"

namespace qora::setup {

std::string systemErrorText(DWORD code);
// "%s : %s" with the failing step and the error's text.
std::string systemErrorReport(const std::string& step, DWORD code);

}  // namespace qora::setup
