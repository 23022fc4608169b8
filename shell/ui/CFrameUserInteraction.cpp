/*
 * Implements the frame's user dialogs with Qt: message boxes owned by the frame window, and
 * progress windows wrapped in an adapter that the caller owns. When the QORA_MSGBOX_ANSWER
 * environment variable is set and non-empty, message boxes go to a console interaction instead.
 */
#include "shell/ui/CFrameUserInteraction.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "platform/qt/QtMessageBox.h"
#include "widgets/CProgressWnd.h"

namespace {

class ProgressAdapter : public qora::IProgressWindow {
public:
    explicit ProgressAdapter(CProgressWnd* w) : m_w(w) {}
    // Destroying the adapter closes the window, so dropping the returned pointer ends the progress
    // display.
    ~ProgressAdapter() override { close(); }
    void setRange(int low, int high) override {
        if (m_w) m_w->setRange(low, high);
    }
    void setStep(int step) override {
        if (m_w) m_w->setStep(step);
    }
    void stepIt() override {
        if (m_w) m_w->stepIt();
    }
    void setPos(int pos) override {
        if (m_w) m_w->setPos(pos);
    }
    void setText(const std::string& text) override {
        if (m_w) m_w->setText(QString::fromStdString(text));
    }
    void close() override {
        // close may run more than once, because the pointer is cleared after the first call;
        // QPointer also becomes null if the window is destroyed elsewhere, which turns every call
        // into a no-op.
        if (m_w) {
            m_w->close();
            m_w->deleteLater();
            m_w = nullptr;
        }
    }

private:
    QPointer<CProgressWnd> m_w;
};

}  // namespace

qora::MbAnswer CFrameUserInteraction::messageBox(const std::string& text, const std::string& caption, qora::MbIcon icon,
                                                 qora::MbButtons buttons) {
    // Scripted runs name their answer; the box is then written to standard error instead.
    if (const char* scripted = std::getenv("QORA_MSGBOX_ANSWER"); scripted && *scripted) {
        // The console interaction is created on the first scripted box and reused for the rest of
        // the process.
        static auto console = qora::makeConsoleUserInteraction();
        return console->messageBox(text, caption, icon, buttons);
    }
    QMessageBox box(m_owner);
    box.setObjectName("frameMessageBox");
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    return qora::execMessageBox(box, icon, buttons);
}

std::unique_ptr<qora::IProgressWindow> CFrameUserInteraction::progress(const qora::ProgressOptions& options) {
    auto* w = new CProgressWnd(QString::fromStdString(options.title), QString::fromStdString(options.text), m_owner);
    w->setObjectName("CProgressWnd");
    w->show();
    // Pending events other than user input are processed so the new window paints before the
    // caller's work begins.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return std::make_unique<ProgressAdapter>(w);
}
