/*
 * Shows message boxes and progress windows as Qt widgets, and falls back to the console
 * interaction when the process already runs a Qt application that cannot host widgets.
 * ensureApplication() chooses between the two paths: it reuses an existing QApplication or builds
 * one that lives as long as the process. A progress window is driven by a caller working on the
 * same thread, so every change pumps the event queue to let the window repaint. After close() the
 * widget is gone and each later call does nothing.
 */
#include "platform/qt/QtUserInteraction.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "platform/qt/QtMessageBox.h"

namespace qora {

namespace {

// The process's widget application, created on first use.
bool ensureApplication() {
    // A QCoreApplication or QGuiApplication that is already running cannot host widgets, so false
    // here sends the caller to the console path instead.
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // QApplication keeps references to argc and argv for its whole lifetime, so they are static.
    // The static local pointer means only the first call constructs the application.
    static int argc = 1;
    static char name[] = "qora";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app != nullptr;
}

class QtProgressWindow : public IProgressWindow {
public:
    explicit QtProgressWindow(const ProgressOptions& o) {
        m_window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        m_window->setWindowTitle(QString::fromStdString(o.title));
        auto* layout = new QVBoxLayout(m_window);
        m_label = new QLabel(QString::fromStdString(o.text), m_window);
        m_label->setVisible(!o.text.empty());
        m_bar = new QProgressBar(m_window);
        m_bar->setTextVisible(false);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        m_window->resize(o.width, o.height);
        if (o.centred) {
            if (QScreen* s = QGuiApplication::primaryScreen()) {
                QRect r = s->availableGeometry();
                m_window->move(r.center() - QPoint(o.width / 2, o.height / 2));
            }
        }
        // ApplicationModal blocks input to the application's other windows while the progress
        // window is shown.
        if (o.ownedByForeground) m_window->setWindowModality(Qt::ApplicationModal);
        m_window->show();
        pump();
    }
    ~QtProgressWindow() override { close(); }
    void setRange(int low, int high) override {
        if (m_window) m_bar->setRange(low, high);
        pump();
    }
    // The step is kept even after close() and is only used by the next stepIt().
    void setStep(int step) override { m_step = step; }
    void stepIt() override {
        if (!m_window) return;
        // A value below the minimum means no progress has been shown yet, so the first step counts
        // from the minimum rather than from that value.
        int next = m_bar->value() < m_bar->minimum() ? m_bar->minimum() + m_step : m_bar->value() + m_step;
        // Past the maximum the bar wraps around. With range 0–100 and step 10 at value 95, next is
        // 105, which becomes 0 + 5 = 5.
        if (next > m_bar->maximum()) next = m_bar->minimum() + (next - m_bar->maximum());
        m_bar->setValue(next);
        pump();
    }
    void setPos(int pos) override {
        if (m_window) m_bar->setValue(pos);
        pump();
    }
    void setText(const std::string& text) override {
        if (!m_window) return;
        m_label->setText(QString::fromStdString(text));
        m_label->setVisible(true);
        pump();
    }
    void close() override {
        if (!m_window) return;
        m_window->close();
        // Deleting the window also destroys the label and the bar, which are its children. That is
        // why every later call tests m_window before touching them.
        delete m_window;
        m_window = nullptr;
        pump();
    }

private:
    // The caller does its work on this thread: let the window paint between steps.
    static void pump() { QCoreApplication::processEvents(); }
    QWidget* m_window = nullptr;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    int m_step = 10;
};

}  // namespace

MbAnswer QtUserInteraction::messageBox(const std::string& text, const std::string& caption, MbIcon icon,
                                       MbButtons buttons) {
    // The console fallback is created for this one call.
    if (!ensureApplication()) return makeConsoleUserInteraction()->messageBox(text, caption, icon, buttons);
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    return execMessageBox(box, icon, buttons);
}

std::unique_ptr<IProgressWindow> QtUserInteraction::progress(const ProgressOptions& options) {
    if (!ensureApplication()) return makeConsoleUserInteraction()->progress(options);
    return std::make_unique<QtProgressWindow>(options);
}

std::unique_ptr<IUserInteraction> makeQtUserInteraction() {
    return std::make_unique<QtUserInteraction>();
}

}  // namespace qora
