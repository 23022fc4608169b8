/*
 * Lays out the My Computer page as a two-column row list above four network-inventory tabs. Each
 * tab starts with an empty placeholder widget, which showPanel swaps for the component panel the
 * first time the tab is shown; after that, showPanel only asks the panel to refresh. onUpdate
 * fills the rows once, from computerPageRows, and on every call refreshes the panel in the current
 * tab.
 */
#include "shell/ui/CComputerPage.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/ComputerInfo.h"
#include "shell/osinfo/OSInfo.h"
#include "widgets/TextFit.h"

namespace {
// Each entry pairs a string-table id, used for the tab's title and accessible name, with the
// component class its panel lists; an entry's position is its tab's index.
constexpr std::pair<unsigned, qora::ComponentClass> kInventoryTabs[] = {
    {608, qora::ComponentClass::Nic},
    {609, qora::ComponentClass::Protocol},
    {610, qora::ComponentClass::Service},
    {611, qora::ComponentClass::Client},
};
}  // namespace

CComputerPage::CComputerPage(QWidget* parent) : QWidget(parent), m_rows(new QTreeWidget), m_tabs(new QTabWidget) {
    setObjectName("CComputerPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_rows->setObjectName("computerRows");
    m_rows->setAccessibleName(QString::fromStdString(qora::str(qora::a11y::ComputerInformation)));
    m_rows->setRootIsDecorated(false);
    m_rows->setColumnCount(2);
    m_rows->setHeaderLabels({QString::fromStdString(qora::str(qora::sid::ColumnItem)),
                             QString::fromStdString(qora::str(qora::sid::ColumnProperty))});
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textfit::fitColumns(m_rows, {{100, 200}, 1, 1});
    textfit::carryCutCells(m_rows);
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_rows, 1);
    // Each tab's panel is created when first shown; NT 4 and earlier have no inventory tabs.
    for (const auto& tab : kInventoryTabs) m_tabs->addTab(new QWidget, QString::fromStdString(qora::str(tab.first)));
    // The tabs are hidden on NT 4 and earlier, and showPanel returns early while they are hidden,
    // so no panel is created there.
    m_tabs->setVisible(!qora::osInfo().isNT4OrEarlier());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { showPanel(index); });
    layout->addWidget(m_tabs, 2);
}

CNetComponentPage* CComputerPage::panel(int index) const {
    // A placeholder is a plain QWidget, so the cast gives nullptr until the tab's panel has
    // replaced it.
    return index >= 0 && index < m_tabs->count() ? qobject_cast<CNetComponentPage*>(m_tabs->widget(index)) : nullptr;
}

void CComputerPage::showPanel(int index) {
    if (index < 0 || index >= m_tabs->count() || m_tabs->isHidden()) return;
    CNetComponentPage* page = panel(index);
    if (!page) {
        // First showing: the placeholder gives way to the class's panel.
        page = new CNetComponentPage(kInventoryTabs[index].second);
        page->setAccessibleName(QString::fromStdString(qora::str(kInventoryTabs[index].first)));
        // Signals stay blocked during the swap, because removing and inserting a tab moves the
        // current index and would re-enter showPanel through currentChanged.
        const QSignalBlocker quiet(m_tabs);
        QWidget* placeholder = m_tabs->widget(index);
        m_tabs->removeTab(index);
        m_tabs->insertTab(index, page, QString::fromStdString(qora::str(kInventoryTabs[index].first)));
        m_tabs->setCurrentIndex(index);
        // The placeholder is deleted only after the tab widget has released it.
        delete placeholder;
    }
    page->onShow();
}

void CComputerPage::onUpdate() {
    // Later updates only refresh the inventory panel in view.
    if (m_filled) {
        showPanel(m_tabs->currentIndex());
        return;
    }
    m_filled = true;
    // Painting is paused while the rows are cleared and refilled and the first panel is built.
    setUpdatesEnabled(false);
    m_rows->clear();
    for (const auto& [label, value] : qora::computerPageRows())
        new QTreeWidgetItem(m_rows, {QString::fromStdString(label), QString::fromStdString(value)});
    showPanel(m_tabs->currentIndex());
    setUpdatesEnabled(true);
}
