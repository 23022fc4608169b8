#pragma once
// What the analysis pages' logic needs from their window: message boxes, the wait box,
// a redraw from the logic's state, focus, and the modal Analysis Summary.

#include <string>

#include "platform/UserInteraction.h"

namespace qora::cable {

class IAnalysisHost {
public:
    virtual ~IAnalysisHost() = default;
    virtual void message(const std::string& text, MbIcon icon) = 0;
    // The small modeless wait box; opening it again while shown changes its text.
    virtual void openWaitBox(const std::string& text) = 0;
    virtual void closeWaitBox() = 0;
    // The state changed: redraw controls and drawings from it.
    virtual void pageChanged() = 0;
    virtual void focusBytesPerFrame() {}
    // Shows the Analysis Summary dialog modally (values from analysisSummary()).
    virtual void showSummary() = 0;
};

}  // namespace qora::cable
