#pragma once
// The loss-chart picture as a module loaded at run time: qoractl links no toolkit and loads
// the drawing from its own folder only when asked for a picture. No Qt in this header: the
// caller sees the module's name and its one C entry point.

#include <cstddef>

#include "cable/CableAnalysisCore.h"

namespace qora::cable {

// Built beside the programs by the Qt build.
inline constexpr char kCablePlotModule[] = "libqora_cable_plot.so";
inline constexpr char kCablePlotEntry[] = "qora_cable_plot_png";

// The three loss charts of *state drawn into a PNG file at path. stateSize is the caller's
// sizeof(CablePageState): a module of another build is refused, never misread. 1 when the
// file was written; 0 with the reason in error (cut to errorSize, always terminated).
// No exception leaves it.
using CablePlotPng = int (*)(const CablePageState* state, std::size_t stateSize, const char* path, char* error,
                             std::size_t errorSize) noexcept;

}  // namespace qora::cable
