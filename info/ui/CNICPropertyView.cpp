#include "info/ui/CNICPropertyView.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include "info/InfoIds.h"
#include "info/ui/CNICPageGeneral.h"
#include "info/ui/CNICPageStatistics.h"
#include "resources/StringTable.h"
#include "shell/BusyState.h"
#include "widgets/UiText.h"

using namespace qora;

namespace {

// A page of another area, or its placeholder while that area has not registered it.
CPropertyViewPage* slotPage(const PageRegistry& pages, PageSlot slot, unsigned titleId, NicRecord& record,
                            CPropertyView* view) {
    if (const PageCreator& create = pages.creator(slot))
        if (CPropertyViewPage* p = create(record, view)) return p;
    return new CPlaceholderPage(qs(titleId));
}

// The areas' own further tabs, after the built-in ones.
void addAreaTabs(const PageRegistry& pages, NicRecord& record, CPropertyView* view) {
    for (const PageCreator& create : pages.tabs())
        if (CPropertyViewPage* p = create ? create(record, view) : nullptr) view->addPage(p);
}

// Each tab's tooltip is its label.
void setTabTooltips(CPropertyView& view) {
    QTabBar* bar = view.tabWidget()->tabBar();
    for (int i = 0; i < bar->count(); ++i) bar->setTabToolTip(i, bar->tabText(i));
}

}  // namespace

BusyTabLock::BusyTabLock(CPropertyView& view, BusyState& busy)
    : m_busy(busy), m_listener(busy.addListener([&view](bool on) { view.setTabsLocked(on); })) {
    view.setTabsLocked(busy.busy());
}

BusyTabLock::~BusyTabLock() {
    m_busy.removeListener(m_listener);
}

CPlaceholderPage::CPlaceholderPage(const QString& t, QWidget* parent) : CPropertyViewPage(t, parent) {
    setObjectName("CPlaceholderPage");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(t);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
}

CNICPropertyView::CNICPropertyView(NicRecord& record, bool nt4, const AppServices& services, QWidget* parent)
    : CPropertyView(parent), m_record(record), m_services(services), m_nt4(nt4) {
    const PageRegistry& pages = services.pages;
    setObjectName("CNICPropertyView");
    if (parent) setFont(parent->window()->font());
    addPage(new CNICPageGeneral(record, services));
    if (!nt4) addPage(slotPage(pages, PageSlot::Setting, info::sid::PageSetting, record, this));
    addPage(new CNICPageStatistics(record));
    addPage(slotPage(pages, PageSlot::Diagnostics, info::sid::PageDiagnostics, record, this));
    m_wakeUp = slotPage(pages, PageSlot::WakeUp, info::sid::PageWakeUp, record, this);
    addPage(m_wakeUp);
    // The analysis pages live as long as the view (holding their library references) but get
    // no tab, unless their area's option shows them.
    for (PageSlot slot : {PageSlot::CableAnalysis, PageSlot::LinkAnalysis}) {
        if (const PageCreator& create = pages.creator(slot)) {
            if (CPropertyViewPage* p = create(record, this)) {
                const bool shown = pages.shown(slot, record);
                addPage(p, shown);
                if (!shown) ++m_hiddenPages;
            }
        }
    }
    addAreaTabs(pages, record, this);
}

void CNICPropertyView::firstUpdate(bool hasChildItems) {
    if (m_updated) return;
    m_updated = true;
    // The Wake-up Packet page goes by name, not by place: on NT 4 it is not the fifth tab (that
    // may be an analysis page shown by its option), and there it stays.
    if (hasChildItems) {
        if (!m_nt4 && m_wakeUp) {
            const int at = tabWidget()->indexOf(m_wakeUp);
            if (at > 0 && activeIndex() == at) setActivePage(at - 1);
            removePage(m_wakeUp);
            m_wakeUp = nullptr;
        }
    } else if (!page(3)) {
        addPage(slotPage(m_services.pages, PageSlot::Diagnostics, info::sid::PageDiagnostics, m_record, this));
    }
    setTabTooltips(*this);
}

CVLANPropertyView::CVLANPropertyView(NicRecord& record, const AppServices& services, QWidget* parent)
    : CPropertyView(parent), m_busyLock(*this, services.busy()) {
    const PageRegistry& pages = services.pages;
    setObjectName("CVLANPropertyView");
    if (parent) setFont(parent->window()->font());
    addPage(new CNICPageGeneral(record, services));
    addPage(new CNICPageStatistics(record));
    addPage(slotPage(pages, PageSlot::Diagnostics, info::sid::PageDiagnostics, record, this));
    addPage(slotPage(pages, PageSlot::WakeUp, info::sid::PageWakeUp, record, this));
    addAreaTabs(pages, record, this);
}

void CVLANPropertyView::firstUpdate() {
    if (m_updated) return;
    m_updated = true;
    setTabTooltips(*this);
}
