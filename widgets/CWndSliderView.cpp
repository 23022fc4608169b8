/*
 * Stacks caption buttons, each followed by its view, in one vertical layout where only the current
 * view is visible. Clicking a caption makes its view current and gives it focus.
 */
#include "widgets/CWndSliderView.h"

#include <QVBoxLayout>

CWndSliderView::CWndSliderView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

int CWndSliderView::addView(const QString& title, QWidget* view) {
    auto* caption = new QPushButton(title, this);
    caption->setFlat(false);
    caption->setFocusPolicy(Qt::TabFocus);  // the keyboard switches panes too (Tab, then Space)
    caption->setStyleSheet("QPushButton { text-align: left; padding: 3px 6px; font-weight: bold; }");
    // Taken before the entry is appended, so it is the new view's position in m_views and the
    // index the click handler captures.
    const int index = count();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(caption);
    layout->addWidget(view, 1);
    view->setParent(this);
    if (view->accessibleName().isEmpty()) view->setAccessibleName(title);
    // The panes are read as the list of their titles.
    setAccessibleName(accessibleName().isEmpty() ? title : accessibleName() + ", " + title);
    m_views.push_back({caption, view});
    connect(caption, &QPushButton::clicked, this, [this, index] {
        setCurrent(index);
        m_views[index].view->setFocus(Qt::ShortcutFocusReason);
    });
    // The first view added becomes current, and later ones start hidden until their caption is
    // chosen.
    if (m_current < 0) {
        setCurrent(index);
    } else {
        view->hide();
    }
    return index;
}

QWidget* CWndSliderView::view(int index) const {
    return index >= 0 && index < count() ? m_views[index].view : nullptr;
}

void CWndSliderView::setCurrent(int index) {
    // Ignores out-of-range indices and the current one, so currentChanged is emitted only when the
    // page really changes.
    if (index < 0 || index >= count() || index == m_current) return;
    m_current = index;
    for (int i = 0; i < count(); ++i) m_views[i].view->setVisible(i == index);
    emit currentChanged(index);
}
