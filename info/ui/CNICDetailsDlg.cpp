#include "info/ui/CNICDetailsDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "info/InfoIds.h"
#include "info/NicDetails.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "widgets/UiText.h"

using qora::qs;

namespace {
constexpr unsigned kItemColumn = qora::sid::ColumnItem, kPropertyColumn = qora::sid::ColumnProperty,
                   kOk = qora::info::sid::Ok, kTitle = qora::sid::NicDetails;

}  // namespace

CNICDetailsDlg::CNICDetailsDlg(const qora::NicRecord& record, QWidget* parent)
    : QDialog(parent), m_list(new QTableWidget(this)), m_ok(new QPushButton(this)) {
    setObjectName("CNICDetailsDlg");
    setWindowTitle(qs(qora::promptOf(kTitle)));
    m_list->setObjectName("detailsList");
    m_list->setColumnCount(2);
    m_list->setHorizontalHeaderLabels({qs(qora::str(kItemColumn)), qs(qora::str(kPropertyColumn))});
    m_list->verticalHeader()->hide();
    // Left, as the rows are: a label centred over a column sized to a long value ends up out of view.
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_list->setShowGrid(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setColumnWidth(0, 150);
    m_list->setColumnWidth(1, 200);

    const qora::NicDetails details = qora::collectNicDetails(record, qora::osInfo());
    // The driver's own counters follow the device's rows.
    std::vector<qora::DetailsRow> rows = details.rows;
    rows.insert(rows.end(), details.driverCounters.begin(), details.driverCounters.end());
    m_list->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        m_list->setItem(i, 0, new QTableWidgetItem(qs(rows[i].label)));
        m_list->setItem(i, 1, new QTableWidgetItem(qs(rows[i].value)));
    }
    if (details.source == qora::NicDetailsSource::DeviceRegistry) m_list->resizeColumnsToContents();

    m_ok->setObjectName("okButton");
    m_ok->setText(qs(qora::str(kOk)));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    resize(420, 400);
}

namespace qora {

void showNicDetails(NicRecord& record, QWidget* parent) {
    CNICDetailsDlg dlg(record, parent);
    dlg.exec();
}

}  // namespace qora
