// libqora_cable_plot.so: the loss charts drawn offscreen for qoractl, behind one C entry point.
#include <cstdio>
#include <string>

#include "cable/CableLog.h"
#include "cable/ui/CablePlot.h"
#include "cable/ui/LossChartImage.h"
#include "platform/ExportGuard.h"

namespace {

void setError(char* error, std::size_t errorSize, const std::string& text) noexcept {
    if (error && errorSize) std::snprintf(error, errorSize, "%s", text.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qora_cable_plot_png(const qora::cable::CablePageState* state,
                                                                          std::size_t stateSize, const char* path,
                                                                          char* error, std::size_t errorSize) noexcept {
    // The entry point's type is the one the caller looks it up as.
    [[maybe_unused]] constexpr qora::cable::CablePlotPng checked = &qora_cable_plot_png;
    setError(error, errorSize, "");
    return qora::guardExport(
        qora::kCableLog, "qora_cable_plot_png", 0,
        [&] {
            if (!state || !path) {
                setError(error, errorSize, "no state or no file given");
                return 0;
            }
            if (stateSize != sizeof(qora::cable::CablePageState)) {
                setError(error, errorSize, "the module is of another build");
                return 0;
            }
            std::string reason;
            if (qora::cable::renderLossChartsPng(*state, path, reason)) return 1;
            setError(error, errorSize, reason);
            return 0;
        },
        [&] { setError(error, errorSize, "the drawing failed: " + qora::currentExceptionText()); });
}
