/*
 * Shows the Statistics property page: a header with the adapter name, driver name and driver
 * version in eliding labels, and a tab widget with one list per tab, all driven by the
 * StatisticsPage logic through the IStatisticsHost methods here. The tabs are inserted as empty
 * holders on the first activation; a tab's list widget is made only when the logic calls
 * createList, and rowsChanged then mirrors the logic's rows into it. Timer expiries go straight to
 * the logic, and tooltips over the lists are built from the logic's rows.
 */
#include "info/ui/CNICPageStatistics.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "widgets/CPropertyView.h"
#include "widgets/TextFit.h"
#include "widgets/UiText.h"

using namespace qora;
using namespace qora::info;

namespace {

// Least column widths per tab, label then value. kTabLabel holds the tabs' caption string ids, the
// same ids createList computes as 665 plus the tab index, so the two must stay in step.
constexpr int kColumnWidths[TabCount][2] = {{130, 130}, {180, 80}, {180, 80}};
constexpr unsigned kTabLabel[TabCount] = {665, 666, 667};

// Counts and other numbers line up on the right; words stay on the left.
bool numeric(const QString& text) {
    // A number is an optional minus, a digit, then digits, commas and dots, with an optional unit
    // of one to five letters or a percent sign after at most one space: "1,234", "-3", "12.5 Mbps"
    // and "98 %" match, while "n/a" and an empty text do not.
    static const QRegularExpression number(QStringLiteral("^-?[0-9][0-9,.]*( ?[A-Za-z%]{1,5})?$"));
    return number.match(text.trimmed()).hasMatch();
}

}  // namespace

CNICPageStatistics::CNICPageStatistics(NicRecord& record, QWidget* parent)
    : CPropertyViewPage(qs(str(info::sid::PageStatistics)), parent),
      m_record(record),
      m_logic(*this),
      m_timers(this, [this](unsigned id) { m_logic.onTimer(id); }),
      m_name(new CElidedLabel),
      m_driverName(new CElidedLabel),
      m_driverVersion(new CElidedLabel),
      m_tabs(new QTabWidget) {
    setObjectName("CNICPageStatistics");
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    auto* header = new QHBoxLayout;
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->addWidget(m_name);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(qs(str(info::sid::DriverName))));
    nameRow->addWidget(m_driverName, 1);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(qs(str(info::sid::DriverVersion))));
    versionRow->addWidget(m_driverVersion, 1);
    text->addLayout(nameRow);
    text->addLayout(versionRow);
    header->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_tabs, 1);
    // Adding the first tab emits currentChanged before m_tabsInserted is set, and showList changes
    // the tab with m_syncing set; both are ignored here, as is -1 for no tab, so only the user's
    // own tab changes reach selectTab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (m_tabsInserted && !m_syncing && i >= 0) m_logic.selectTab(static_cast<Tab>(i));
    });
}

void CNICPageStatistics::onSetActive() {
    // Tabs are added once, each holding an empty layout that createList fills later; activate runs
    // on every activation.
    if (!m_tabsInserted) {
        for (int t = 0; t < TabCount; ++t) {
            auto* holder = new QWidget;
            new QVBoxLayout(holder);
            holder->layout()->setContentsMargins(2, 2, 2, 2);
            m_tabs->addTab(holder, qs(str(kTabLabel[t])));
        }
        m_tabsInserted = true;
    }
    m_logic.activate(&m_record);
}

bool CNICPageStatistics::onKillActive() {
    m_logic.deactivate();
    return true;
}

void CNICPageStatistics::onUpdate() {
    // Updates while another page is showing are dropped; onSetActive activates again when the page
    // returns.
    if (isCurrentPage()) m_logic.activate(&m_record);
}

void CNICPageStatistics::headerChanged() {
    // The labels elide what they show but keep the full text, which driverNameText and
    // driverVersionText return.
    m_name->setFullText(qs(m_logic.adapterName()));
    m_driverName->setFullText(qs(m_logic.driverName()));
    m_driverVersion->setFullText(qs(m_logic.driverVersion()));
}

QString CNICPageStatistics::driverNameText() const {
    return m_driverName->fullText();
}
QString CNICPageStatistics::driverVersionText() const {
    return m_driverVersion->fullText();
}

void CNICPageStatistics::createList(Tab tab) {
    const int t = static_cast<int>(tab);
    auto* list = new QTreeWidget;
    // Named StatisticsList0 to StatisticsList2 by tab index.
    list->setObjectName(QStringLiteral("StatisticsList%1").arg(t));
    list->setAccessibleName(QString::fromStdString(str(665 + static_cast<unsigned>(t))));  // the tab's caption
    list->setFont(window()->font());
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({qs(str(qora::sid::ColumnItem)), qs(str(qora::sid::ColumnProperty))});
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The designed widths are the least; the values keep their room and a long label is cut
    // (its tooltip and the status bar carry it).
    textfit::fitColumns(list, {{kColumnWidths[t][0], kColumnWidths[t][1]}, 1, 0});
    list->setStyleSheet(
        QStringLiteral("QTreeView::item { border-bottom: 1px solid #d0d0d0; border-right: 1px solid #d0d0d0; }"));
    textfit::carryCutCells(list);
    list->viewport()->installEventFilter(this);  // after the cut cells' filter: it asks first
    list->setMouseTracking(true);
    // The list goes into the holder onSetActive made, so createList needs the tabs inserted first;
    // m_lists keeps it for showList, rowsChanged and the tooltip filter.
    m_lists[t] = list;
    m_tabs->widget(t)->layout()->addWidget(list);
}

void CNICPageStatistics::showList(Tab tab, bool shown) {
    // A list not yet created is skipped, but the tab is still selected.
    if (QTreeWidget* l = list(tab)) l->setVisible(shown);
    if (shown && m_tabs->currentIndex() != static_cast<int>(tab)) {
        // m_syncing keeps the resulting currentChanged from calling selectTab back into the logic.
        m_syncing = true;
        m_tabs->setCurrentIndex(static_cast<int>(tab));
        m_syncing = false;
    }
}

void CNICPageStatistics::rowsChanged(Tab tab) {
    QTreeWidget* l = list(tab);
    // Before createList there is no widget to fill.
    if (!l) return;
    const auto& rows = m_logic.rows(tab);
    // Items are reused by position and surplus ones deleted from the end, and text is set only
    // when it differs, so a periodic refresh touches only the changed cells.
    while (l->topLevelItemCount() > static_cast<int>(rows.size()))
        delete l->takeTopLevelItem(l->topLevelItemCount() - 1);
    // Empty values do not count against the header: with values "12", "" and "3 KB" the value
    // header aligns right, and a single "Up" among them aligns it left.
    bool allNumbers = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = l->topLevelItem(static_cast<int>(i));
        if (!item) item = new QTreeWidgetItem(l);
        const QString label = qs(str(rows[i].labelId));
        if (item->text(0) != label) item->setText(0, label);
        const QString value = qs(rows[i].text);
        const bool number = numeric(value);
        allNumbers = allNumbers && (number || value.isEmpty());
        if (item->text(1) != value) {
            item->setText(1, value);
            // Alignment follows from the text alone, so it only needs setting when the text
            // changes.
            item->setTextAlignment(1, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
    }
    l->headerItem()->setTextAlignment(1, (allNumbers ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void CNICPageStatistics::startTimer(unsigned id, unsigned ms) {
    // Expiries go to the logic's onTimer through the callback given to m_timers in the
    // constructor.
    m_timers.start(id, ms);
}
void CNICPageStatistics::killTimer(unsigned id) {
    m_timers.kill(id);
}

bool CNICPageStatistics::isCurrentPage() const {
    // True only while this page is its view's active page, and false when the page is in no view.
    return view() && view()->activePage() == this;
}

bool CNICPageStatistics::eventFilter(QObject* watched, QEvent* e) {
    // Only tooltip events over a list's viewport are handled here.
    if (e->type() != QEvent::ToolTip) return CPropertyViewPage::eventFilter(watched, e);
    for (int t = 0; t < TabCount; ++t) {
        QTreeWidget* l = m_lists[t];
        if (!l || l->viewport() != watched) continue;
        auto* help = static_cast<QHelpEvent*>(e);
        QTreeWidgetItem* item = l->itemAt(help->pos());
        // Column is chosen by the x position within the viewport against the first column's width.
        const bool firstColumn = help->pos().x() < l->columnWidth(0);
        // A missing item gives index -1, so the tip tests the item before the index is used.
        const auto at = static_cast<std::size_t>(l->indexOfTopLevelItem(item));
        const auto& rows = m_logic.rows(static_cast<Tab>(t));
        // The value column of an empty row says why it is empty.
        const std::string tip = !item              ? std::string()
                                : firstColumn      ? m_logic.tooltip(static_cast<Tab>(t), at)
                                : at < rows.size() ? rows[at].reason
                                                   : std::string();
        if (tip.empty()) return false;  // a cut label still shows itself whole
        // A shown tooltip consumes the event and the cut-cell filter behind this one never runs,
        // so a cut label is put whole on its own line above the tip.
        const QString whole = firstColumn && textfit::cellCut(l, l->model()->index(l->indexOfTopLevelItem(item), 0))
                                  ? item->text(0) + "\n"
                                  : QString();
        QToolTip::showText(help->globalPos(), whole + qs(tip), l);
        return true;
    }
    // The watched object was none of the lists' viewports.
    return CPropertyViewPage::eventFilter(watched, e);
}
