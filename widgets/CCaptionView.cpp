/*
 * A widget with a styled caption label on top and one content widget below, in a vertical layout
 * with no margins or spacing. A mouse release on the label emits captionClicked through an event
 * filter. The layout's second item is always either the content or a stretch placeholder, and
 * setContent swaps between them. setCaption keeps the label text and the accessible name in step.
 */
#include "widgets/CCaptionView.h"

#include <QEvent>
#include <QVBoxLayout>

CCaptionView::CCaptionView(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(new CElidedLabel(caption)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_caption->setObjectName("caption");
    m_caption->setMinimumHeight(22);
    m_caption->setContentsMargins(6, 2, 6, 2);
    m_caption->setStyleSheet(
        "QLabel#caption { color: white; font-weight: bold;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0a246a, stop:1 #a6caf0); }");
    layout->addWidget(m_caption);
    // Placeholder at index 1 until content is set; setContent relies on this position.
    layout->addStretch(1);
    m_caption->installEventFilter(this);
    setAccessibleName(caption);
}

bool CCaptionView::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on rather than consumed, so the label still handles it.
    if (watched == m_caption && event->type() == QEvent::MouseButtonRelease) emit captionClicked();
    return QWidget::eventFilter(watched, event);
}

void CCaptionView::setCaption(const QString& caption) {
    m_caption->setFullText(caption);
    setAccessibleName(caption);
}
QString CCaptionView::caption() const {
    return m_caption->fullText();
}

void CCaptionView::setContent(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_content) {
        layout->removeWidget(m_content);
        // The replaced content is deleted, so callers must not keep using the old widget.
        delete m_content;
    } else {
        delete layout->takeAt(1);  // the placeholder stretch
    }
    m_content = content;
    if (content) {
        // The content is read as what the caption names.
        if (content->accessibleName().isEmpty()) content->setAccessibleName(caption());
        layout->addWidget(content, 1);
    } else {
        // Clearing the content with null puts the stretch back at index 1 for the next call.
        layout->addStretch(1);
    }
}
