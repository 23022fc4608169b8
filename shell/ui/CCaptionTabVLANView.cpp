/*
 * Builds a VLAN's right pane with the caller's caption and the property view from the installed
 * VLAN factory, or an empty one, wired to the same NIC Details opener as the adapter pane.
 */
#include "shell/ui/CCaptionTabVLANView.h"

#include "shell/ui/CCaptionTabNICView.h"

CCaptionTabVLANView::CCaptionTabVLANView(qora::NicRecord& record, const QString& caption,
                                         const qora::AppServices& services, QWidget* parent)
    : CCaptionView(caption, parent), m_record(record), m_view(nullptr) {
    setObjectName("CCaptionTabVLANView");
    if (services.pages.vlanView) m_view = services.pages.vlanView(record, this);
    if (!m_view) m_view = new CPropertyView;
    setContent(m_view);
    CCaptionTabNICView::connectDetailsOpener(this, record, services);
}
