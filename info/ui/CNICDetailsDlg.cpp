#include "info/ui/CNICDetailsDlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "info/InfoIds.h"
#include "info/NicDetails.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "widgets/TextFit.h"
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
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The designed widths are the least; a value longer than the dialog is cut, and carried
    // whole by its tooltip.
    textfit::fitColumns(m_list, {{150, 200}, 1, 1});
    textfit::carryCutCells(m_list);

    const qora::NicDetails details = qora::collectNicDetails(record, qora::osInfo());
    // The driver's own counters follow the device's rows.
    std::vector<qora::DetailsRow> rows = details.rows;
    rows.insert(rows.end(), details.driverCounters.begin(), details.driverCounters.end());
    m_list->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const qora::DetailsRow& row = rows[i];
        m_list->setItem(i, 0, new QTableWidgetItem(qs(row.label)));
        auto* value = new QTableWidgetItem(qs(row.value));
        if (row.value.empty() && !row.reason.empty()) {
            // An empty value says why, in the cell itself, set apart from the values.
            value->setText(qs(row.reason));
            value->setToolTip(qs(row.reason));
            QFont italic = value->font();
            italic.setItalic(true);
            value->setFont(italic);
            value->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        }
        m_list->setItem(i, 1, value);
    }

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
    // Wide enough for the longest value, within the screen; the designed 420 x 400 at least.
    int want = m_list->verticalHeader()->width() + 2 * m_list->frameWidth() + 24;
    for (int c = 0; c < m_list->columnCount(); ++c) {
        int widest = textfit::headerNeed(m_list->horizontalHeader(), c);
        for (int r = 0; r < m_list->rowCount(); ++r)
            if (const QTableWidgetItem* it = m_list->item(r, c))
                widest = std::max(widest, QFontMetrics(it->font()).horizontalAdvance(it->text()) + 12);
        want += widest;
    }
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : 900;
    resize(std::clamp(want, 420, std::max(420, most)), 400);
}

namespace qora {

void showNicDetails(NicRecord& record, QWidget* parent) {
    CNICDetailsDlg dlg(record, parent);
    dlg.exec();
}

}  // namespace qora
