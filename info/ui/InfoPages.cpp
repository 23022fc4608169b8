#include "info/ui/InfoPages.h"

#include "info/ui/CNICPropertyView.h"
#include "shell/OSInfo.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CCaptionTabVLANView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

namespace {

SnmpTableSource& snmpSource() {
    static SnmpTableSource s;
    return s;
}

// Whether the tree's selected item (the one the view is built for) carries VLAN items.
bool selectedHasChildItems() {
    CMainFrame* frame = CMainFrame::instance();
    if (!frame || !frame->tree()) return false;
    return !frame->tree()->vlanIdsOf(frame->tree()->selectedId()).empty();
}

}  // namespace

void installInfoPages() {
    CCaptionTabNICView::setFactory([](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CNICPropertyView(record, osInfo().isNT4OrEarlier(), parent);
        view->firstUpdate(selectedHasChildItems());
        return view;
    });
    CCaptionTabVLANView::setFactory([](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CVLANPropertyView(record, parent);
        view->firstUpdate();
        return view;
    });
}

void raiseFrameCommand(unsigned command) {
    if (CMainFrame* frame = CMainFrame::instance()) frame->onCommand(command);
}

void setSnmpTableSource(SnmpTableSource source) { snmpSource() = std::move(source); }

SnmpTableSource snmpTableSource() {
    return [] { return snmpSource() ? snmpSource()() : nullptr; };
}

}  // namespace qora
