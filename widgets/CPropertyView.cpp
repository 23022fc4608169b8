#include "widgets/CPropertyView.h"

#include <QShortcut>
#include <QTabBar>
#include <QVBoxLayout>

CPropertyView::CPropertyView(QWidget* parent) : QWidget(parent), m_tabs(new QTabWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { onCurrentChanged(i); });
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere in the window (the tree too),
    // not only from inside them.
    auto turn = [this](int by) {
        const int n = m_tabs->count();
        if (n > 0) setActivePage((m_tabs->currentIndex() + by + n) % n);
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [turn] { turn(1); });
    for (QKeySequence back :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}) {
        auto* previous = new QShortcut(back, this);
        connect(previous, &QShortcut::activated, this, [turn] { turn(-1); });
    }
}

void CPropertyView::addPage(CPropertyViewPage* page, bool shown) {
    page->m_view = this;
    if (!shown) {
        page->setParent(this);
        page->hide();
        m_hidden.push_back(page);
        return;
    }
    // The first tab becomes current as it is added, which activates it.
    m_tabs->addTab(page, page->title());
}

void CPropertyView::removePage(CPropertyViewPage* page) {
    if (m_hidden.removeOne(page)) {
        delete page;
        return;
    }
    const int i = m_tabs->indexOf(page);
    if (i < 0) return;
    if (m_last == page) m_last = nullptr;  // a page on its way out is not asked to leave
    m_tabs->removeTab(i);
    delete page;
}

CPropertyViewPage* CPropertyView::page(int index) const {
    return qobject_cast<CPropertyViewPage*>(m_tabs->widget(index));
}

CPropertyViewPage* CPropertyView::activePage() const {
    return page(m_tabs->currentIndex());
}

bool CPropertyView::setActivePage(int index) {
    if (index < 0 || index >= m_tabs->count()) return false;
    if (m_locked) return m_tabs->currentIndex() == index;
    m_tabs->setCurrentIndex(index);
    return m_tabs->currentIndex() == index;
}

void CPropertyView::updateAllPages() {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* p = page(i)) p->onUpdate();
}

void CPropertyView::setTabsLocked(bool locked) {
    m_locked = locked;
    m_tabs->tabBar()->setEnabled(!locked);
}

void CPropertyView::onCurrentChanged(int index) {
    if (m_reverting) return;
    CPropertyViewPage* now = page(index);
    if (now == m_last) return;  // only the index moved (a tab before it went away)
    // Locked (Ctrl+Tab reaches the tab widget past the greyed bar), or the page refuses to go.
    if (m_last && (m_locked || !m_last->onKillActive())) {
        m_reverting = true;
        m_tabs->setCurrentWidget(m_last);
        m_reverting = false;
        return;
    }
    m_last = now;
    if (now) now->onSetActive();
    emit activePageChanged(index);
}
