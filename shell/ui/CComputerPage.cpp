#include "shell/ui/CComputerPage.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "resources/StringTable.h"
#include "shell/ComputerInfo.h"

namespace {
constexpr unsigned kItemColumn = 601, kPropertyColumn = 602;
constexpr unsigned kTabNic = 608, kTabProtocol = 609, kTabService = 610, kTabClient = 611;
}  // namespace

CComputerPage::CComputerPage(QWidget* parent) : QWidget(parent), m_rows(new QTreeWidget), m_tabs(new QTabWidget) {
    setObjectName("CComputerPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_rows->setObjectName("computerRows");
    m_rows->setRootIsDecorated(false);
    m_rows->setColumnCount(2);
    m_rows->setHeaderLabels({QString::fromStdString(qora::str(kItemColumn)),
                             QString::fromStdString(qora::str(kPropertyColumn))});
    m_rows->setColumnWidth(0, 100);
    m_rows->setColumnWidth(1, 200);
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_rows, 1);
    // The inventory panels come with their own classes; until then the tab strip stays hidden.
    for (unsigned id : {kTabNic, kTabProtocol, kTabService, kTabClient})
        m_tabs->addTab(new QWidget, QString::fromStdString(qora::str(id)));
    m_tabs->hide();
    layout->addWidget(m_tabs, 2);
}

void CComputerPage::onUpdate() {
    if (m_filled) return;
    m_filled = true;
    setUpdatesEnabled(false);
    m_rows->clear();
    for (const auto& [label, value] : qora::computerPageRows())
        new QTreeWidgetItem(m_rows, {QString::fromStdString(label), QString::fromStdString(value)});
    m_rows->resizeColumnToContents(0);
    m_rows->resizeColumnToContents(1);
    setUpdatesEnabled(true);
}
