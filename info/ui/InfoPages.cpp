#include "info/ui/InfoPages.h"

#include "info/ui/CNICPropertyView.h"
#include "shell/OSInfo.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CCaptionTabVLANView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

void installInfoPages() {
    CCaptionTabNICView::setFactory([](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CNICPropertyView(record, osInfo().isNT4OrEarlier(), parent);
        view->firstUpdate(CMainFrame::carriesVlanItems(parent, record));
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
