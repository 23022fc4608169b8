/*
 * Shows one ComponentClass of the process's network component inventory as a list of components
 * beside a two-column table of property labels and values. The table's rows and labels are built
 * once, on the first onShow(). Each onShow() re-reads the inventory, refills the list and selects
 * the first entry. A change of list row calls fillProperties, which reads the inventory again for
 * that entry's values. m_entries keeps the entries in row order, so a row number indexes its
 * ComponentEntry.
 */
#include "shell/ui/CNetComponentPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QTableWidget>

#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "widgets/CMenuIcons.h"
#include "widgets/TextFit.h"
#include "widgets/UiText.h"

using qora::qs;

namespace {

// The component icon strip: 0 adapter, 1 protocol, 2 service, 3 client.
QIcon componentIcon(int index) {
    // Index 0 uses the adapter glyph; each other index gets a letter drawn on a coloured tile.
    if (index == 0) return CMenuIcons::icon(CMenuIcons::Glyph::Nic);
    static const QColor colours[] = {QColor(0x20, 0x60, 0xC0), QColor(0x20, 0x90, 0x40), QColor(0xB0, 0x60, 0x10)};
    static const char letters[] = {'P', 'S', 'C'};
    // Maps indexes 1, 2 and 3 to P, S and C, and wraps after that: index 4 gives (4-1)%3 = 0, so P
    // again.
    const int i = (index - 1) % 3;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[i]);
    p.setPen(Qt::NoPen);
    // A rounded square with a one-pixel margin; the letter is centred over the whole 16×16 pixmap.
    p.drawRoundedRect(1, 1, 14, 14, 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(letters[i])));
    return QIcon(pm);
}

}  // namespace

CNetComponentPage::CNetComponentPage(qora::ComponentClass cls, QWidget* parent)
    : QWidget(parent), m_class(cls), m_components(new QListWidget), m_properties(new QTableWidget) {
    setObjectName("CNetComponentPage");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_components->setObjectName("componentList");
    m_components->setAccessibleName(QString::fromStdString(qora::str(qora::a11y::Components)));
    m_components->setIconSize(QSize(16, 16));
    textfit::keepEntriesInView(m_components);
    textfit::carryCutCells(m_components);
    m_properties->setObjectName("componentProperties");
    m_properties->setAccessibleName(QString::fromStdString(qora::str(qora::a11y::ComponentProperties)));
    // With stretch factors 2 and 5, the list gets two sevenths of the spare width.
    layout->addWidget(m_components, 2);
    layout->addWidget(m_properties, 5);
    // currentRowChanged gives -1 when the list empties, and fillProperties then blanks every
    // value.
    connect(m_components, &QListWidget::currentRowChanged, this, [this](int row) { fillProperties(row); });
}

void CNetComponentPage::onShow() {
    // Read on each show, so the list follows the current inventory.
    const qora::NetworkComponents inventory = qora::processNetworkComponents();
    // Labels and the row count are fixed at the first show; later shows reuse them and only refill
    // the list and values.
    if (!m_prepared) {
        m_prepared = true;
        m_properties->setColumnCount(2);
        m_properties->setHorizontalHeaderLabels(
            {qs(qora::str(qora::sid::ColumnItem)), qs(qora::str(qora::sid::ColumnProperty))});
        m_properties->verticalHeader()->hide();
        // Left, as the rows are: a label centred over a column sized to a long value ends up out of view.
        m_properties->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Row height is the font's line height plus 4 pixels.
        m_properties->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        m_properties->setShowGrid(true);
        m_properties->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_properties->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_properties->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textfit::fitColumns(m_properties, {{100, 200}, 1, 1});
        textfit::carryCutCells(m_properties);
        m_labels = inventory.propertyLabels(m_class);
        m_properties->setRowCount(static_cast<int>(m_labels.size()));
        for (int i = 0; i < static_cast<int>(m_labels.size()); ++i) {
            m_properties->setItem(i, 0, new QTableWidgetItem(qs(qora::str(m_labels[i]))));
            // Empty value cells are created up front, so fillProperties can call setText on
            // item(i, 1) directly.
            m_properties->setItem(i, 1, new QTableWidgetItem);
        }
    }
    // Blocks currentRowChanged during the clear and refill, so fillProperties runs once,
    // explicitly, below.
    const QSignalBlocker quiet(m_components);
    m_components->clear();
    m_entries = inventory.list(m_class);
    for (const auto& e : m_entries) new QListWidgetItem(componentIcon(e.icon), qs(e.text), m_components);
    if (!m_entries.empty()) m_components->setCurrentRow(0);
    // With an empty list, -1 blanks the value column.
    fillProperties(m_entries.empty() ? -1 : 0);
}

void CNetComponentPage::fillProperties(int row) {
    std::vector<std::string> values;
    // Rows outside m_entries, including -1, leave values empty.
    if (row >= 0 && row < static_cast<int>(m_entries.size()))
        values = qora::processNetworkComponents().properties(m_class, m_entries[static_cast<std::size_t>(row)]);
    for (int i = 0; i < m_properties->rowCount(); ++i) {
        // Rows beyond the returned values are blanked; extra values beyond the row count are
        // dropped.
        const std::string v = i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
        m_properties->item(i, 1)->setText(qs(v));
    }
}
