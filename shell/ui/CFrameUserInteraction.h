#pragma once
// Message boxes and progress windows of the main program, shown with Qt widgets.

#include <QPointer>
#include <QWidget>

#include "platform/UserInteraction.h"

class CFrameUserInteraction : public qora::IUserInteraction {
public:
    qora::MbAnswer messageBox(const std::string& text, const std::string& caption, qora::MbIcon icon,
                              qora::MbButtons buttons) override;
    std::unique_ptr<qora::IProgressWindow> progress(const qora::ProgressOptions& options) override;

    // Boxes are owned by this window when it is alive.
    void setOwner(QWidget* owner) { m_owner = owner; }

private:
    QPointer<QWidget> m_owner;
};
