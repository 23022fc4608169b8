#include "remote/ui/RemotePages.h"

#include "info/ui/PageSlots.h"
#include "remote/ui/CWakeUpPage.h"

namespace qora {

void installRemotePages() {
    setPageCreator(PageSlot::WakeUp, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CWakeUpPage(record, parent);
    });
}

}  // namespace qora
