#include "info/ui/CNICPropertyView.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include "info/ui/CNICPageGeneral.h"
#include "info/ui/CNICPageStatistics.h"
#include "info/ui/PageSlots.h"
#include "resources/StringTable.h"

using namespace qora;

namespace {

constexpr unsigned kGeneral = 630, kSetting = 631, kStatistics = 632, kDiagnostics = 634, kWakeUp = 635;

QString title(unsigned id) {
    return QString::fromLocal8Bit(loadString(id));
}

// A page of another area, or its placeholder while that area has not registered it.
CPropertyViewPage* slotPage(PageSlot slot, unsigned titleId, NicRecord& record) {
    if (const PageCreator& create = pageCreator(slot))
        if (CPropertyViewPage* p = create(record, nullptr)) return p;
    return new CPlaceholderPage(title(titleId));
}

// Each tab's tooltip is its label.
void setTabTooltips(CPropertyView& view) {
    QTabBar* bar = view.tabWidget()->tabBar();
    for (int i = 0; i < bar->count(); ++i) bar->setTabToolTip(i, bar->tabText(i));
}

}  // namespace

CPlaceholderPage::CPlaceholderPage(const QString& t, QWidget* parent) : CPropertyViewPage(t, parent) {
    setObjectName("CPlaceholderPage");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(t);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
}

CNICPropertyView::CNICPropertyView(NicRecord& record, bool nt4, QWidget* parent)
    : CPropertyView(parent), m_record(record) {
    setObjectName("CNICPropertyView");
    if (parent) setFont(parent->window()->font());
    addPage(new CNICPageGeneral(record));
    if (!nt4) addPage(slotPage(PageSlot::Setting, kSetting, record));
    addPage(new CNICPageStatistics(record));
    addPage(slotPage(PageSlot::Diagnostics, kDiagnostics, record));
    addPage(slotPage(PageSlot::WakeUp, kWakeUp, record));
    // The analysis pages live as long as the view (holding their library references) but get
    // no tab, unless their area's option shows them.
    for (PageSlot slot : {PageSlot::CableAnalysis, PageSlot::LinkAnalysis}) {
        if (const PageCreator& create = pageCreator(slot)) {
            if (CPropertyViewPage* p = create(record, nullptr)) {
                const bool shown = pageShown(slot, record);
                addPage(p, shown);
                if (!shown) ++m_hiddenPages;
            }
        }
    }
}

void CNICPropertyView::firstUpdate(bool hasChildItems) {
    if (m_updated) return;
    m_updated = true;
    if (hasChildItems) {
        if (CPropertyViewPage* wakeUp = page(4)) {
            if (activeIndex() == 4) setActivePage(3);
            removePage(wakeUp);
        }
    } else if (!page(3)) {
        addPage(slotPage(PageSlot::Diagnostics, kDiagnostics, m_record));
    }
    setTabTooltips(*this);
}

CVLANPropertyView::CVLANPropertyView(NicRecord& record, QWidget* parent) : CPropertyView(parent) {
    setObjectName("CVLANPropertyView");
    if (parent) setFont(parent->window()->font());
    addPage(new CNICPageGeneral(record));
    addPage(new CNICPageStatistics(record));
    addPage(slotPage(PageSlot::Diagnostics, kDiagnostics, record));
    addPage(slotPage(PageSlot::WakeUp, kWakeUp, record));
}

void CVLANPropertyView::firstUpdate() {
    if (m_updated) return;
    m_updated = true;
    setTabTooltips(*this);
}
