#include "info/ui/InfoPages.h"

#include "info/ui/CNICPropertyView.h"
#include "shell/OSInfo.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CCaptionTabVLANView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

namespace {

// Whether the record's tree item carries VLAN items.
bool hasChildItems(QWidget* parent, const NicRecord& record) {
    CMainFrame* frame = CMainFrame::of(parent);
    if (!frame || !frame->tree()) return false;
    const AdapterTreeModel& model = frame->tree()->model();
    return !model.vlanIdsOf(model.itemOf(&record)).empty();
}

}  // namespace

void installInfoPages() {
    CCaptionTabNICView::setFactory([](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CNICPropertyView(record, osInfo().isNT4OrEarlier(), parent);
        view->firstUpdate(hasChildItems(parent, record));
        return view;
    });
    CCaptionTabVLANView::setFactory([](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CVLANPropertyView(record, parent);
        view->firstUpdate();
        return view;
    });
}

void raiseFrameCommand(QWidget* from, unsigned command) {
    if (CMainFrame* frame = CMainFrame::of(from)) frame->onCommand(command);
}

}  // namespace qora
