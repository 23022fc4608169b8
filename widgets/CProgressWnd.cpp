/*
 * Shows a modeless dialog with a bar over one line of text, which callers update with setText,
 * setRange, setPos and stepIt while their work runs.
 */
#include "widgets/CProgressWnd.h"

#include <QApplication>
#include <QVBoxLayout>

CProgressWnd::CProgressWnd(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), m_text(new QLabel(text)), m_bar(new QProgressBar) {
    setWindowTitle(title);
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    m_bar->setRange(0, 0);  // running animation until a range is given
    m_bar->setTextVisible(false);
    m_text->setMinimumWidth(360);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
}

void CProgressWnd::setText(const QString& text) {
    m_text->setText(text);
    // Lets the new text paint during work on the GUI thread while clicks and keys stay queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CProgressWnd::setRange(int low, int high) {
    m_bar->setRange(low, high);
}
void CProgressWnd::setPos(int pos) {
    m_bar->setValue(pos);
}
void CProgressWnd::stepIt() {
    // Does nothing while the range is empty (the busy animation). Otherwise it advances by m_step,
    // stopping at the maximum.
    if (m_bar->maximum() > m_bar->minimum()) m_bar->setValue(qMin(m_bar->maximum(), m_bar->value() + m_step));
}
