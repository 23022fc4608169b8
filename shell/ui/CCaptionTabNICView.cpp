/*
 * Builds an adapter's right pane. The caption is the record's display name and the content is the
 * property view from the installed adapter-view factory. Clicking the caption opens the NIC
 * Details dialog through the services.
 */
#include "shell/ui/CCaptionTabNICView.h"

#include <cstring>

#include "resources/StringTable.h"
#include "shell/FrameIds.h"

namespace {}  // namespace

void CCaptionTabNICView::connectDetailsOpener(CCaptionView* view, qora::NicRecord& record,
                                              const qora::AppServices& services) {
    view->captionBar()->setOwnTip(QString::fromStdString(qora::tooltipOf(qora::sid::NicDetails)));
    // The lambda holds the record and the services by reference, so both must outlive the view; an
    // unset opener makes the click do nothing.
    QObject::connect(view, &CCaptionView::captionClicked, view, [view, &record, &services] {
        if (services.openDetails) services.openDetails(record, view);
    });
}

CCaptionTabNICView::CCaptionTabNICView(qora::NicRecord& record, const qora::AppServices& services, QWidget* parent)
    : CCaptionView(QString::fromLocal8Bit(record.displayName, strnlen(record.displayName, sizeof record.displayName)),
                   parent),
      m_record(record),
      m_view(nullptr) {
    setObjectName("CCaptionTabNICView");
    if (services.pages.adapterView) m_view = services.pages.adapterView(record, this);
    // An unset factory or a nullptr result falls back to an empty property view.
    if (!m_view) m_view = new CPropertyView;
    setContent(m_view);
    connectDetailsOpener(this, record, services);
}
