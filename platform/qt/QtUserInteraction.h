#pragma once
// Message boxes and progress windows as Qt widgets. A QApplication is created on demand
// when the process has none, so toolkit-free programs can use it too.

#include <memory>

#include "platform/UserInteraction.h"

namespace qora {

class QtUserInteraction : public IUserInteraction {
public:
    MbAnswer messageBox(const std::string& text, const std::string& caption, MbIcon icon, MbButtons buttons) override;
    std::unique_ptr<IProgressWindow> progress(const ProgressOptions& options) override;
};

std::unique_ptr<IUserInteraction> makeQtUserInteraction();

}  // namespace qora
