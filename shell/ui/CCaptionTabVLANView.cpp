#include "shell/ui/CCaptionTabVLANView.h"

#include "shell/ui/CCaptionTabNICView.h"

namespace {
CCaptionTabVLANView::Factory& factory() {
    static CCaptionTabVLANView::Factory f;
    return f;
}
}  // namespace

void CCaptionTabVLANView::setFactory(Factory f) {
    factory() = std::move(f);
}

CCaptionTabVLANView::CCaptionTabVLANView(qora::NicRecord& record, const QString& caption, QWidget* parent)
    : CCaptionView(caption, parent), m_record(record), m_view(nullptr) {
    setObjectName("CCaptionTabVLANView");
    if (factory()) m_view = factory()(record, this);
    if (!m_view) m_view = new CPropertyView;
    setContent(m_view);
    CCaptionTabNICView::connectDetailsOpener(this, record);
}
