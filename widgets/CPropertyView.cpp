#include "widgets/CPropertyView.h"

#include <QTabBar>
#include <QVBoxLayout>

CPropertyView::CPropertyView(QWidget* parent) : QWidget(parent), m_tabs(new QTabWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { onCurrentChanged(i); });
}

void CPropertyView::AddPage(CPropertyViewPage* page, bool shown) {
    page->m_view = this;
    if (!shown) {
        page->setParent(this);
        page->hide();
        m_hidden.push_back(page);
        return;
    }
    const bool first = m_tabs->count() == 0;
    m_tabs->addTab(page, page->title());
    if (first) {
        m_lastIndex = 0;
        page->OnSetActive();
    }
}

void CPropertyView::RemovePage(CPropertyViewPage* page) {
    if (m_hidden.removeOne(page)) {
        delete page;
        return;
    }
    const int i = m_tabs->indexOf(page);
    if (i < 0) return;
    if (i == m_lastIndex) m_lastIndex = -1;
    m_tabs->removeTab(i);
    delete page;
}

CPropertyViewPage* CPropertyView::GetPage(int index) const {
    return qobject_cast<CPropertyViewPage*>(m_tabs->widget(index));
}

CPropertyViewPage* CPropertyView::GetActivePage() const { return GetPage(m_tabs->currentIndex()); }

bool CPropertyView::SetActivePage(int index) {
    if (index < 0 || index >= m_tabs->count()) return false;
    m_tabs->setCurrentIndex(index);
    return m_tabs->currentIndex() == index;
}

void CPropertyView::UpdateAllPages() {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* p = GetPage(i)) p->OnUpdate();
}

void CPropertyView::SetTabsEnabled(bool enabled) { m_tabs->tabBar()->setEnabled(enabled); }

void CPropertyView::onCurrentChanged(int index) {
    if (m_reverting) return;
    if (m_lastIndex >= 0 && m_lastIndex != index) {
        if (auto* old = GetPage(m_lastIndex); old && !old->OnKillActive()) {
            m_reverting = true;
            m_tabs->setCurrentIndex(m_lastIndex);
            m_reverting = false;
            return;
        }
    }
    m_lastIndex = index;
    if (auto* p = GetPage(index)) p->OnSetActive();
    emit activePageChanged(index);
}
