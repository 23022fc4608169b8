#include "shell/ui/CCaptionTabNICView.h"

#include <cstring>

namespace {
CCaptionTabNICView::Factory& factory() {
    static CCaptionTabNICView::Factory f;
    return f;
}
}  // namespace

void CCaptionTabNICView::setFactory(Factory f) { factory() = std::move(f); }

CCaptionTabNICView::CCaptionTabNICView(qora::NicRecord& record, QWidget* parent)
    : CCaptionView(QString::fromLocal8Bit(record.displayName, strnlen(record.displayName, sizeof record.displayName)),
                   parent),
      m_record(record),
      m_view(nullptr) {
    setObjectName("CCaptionTabNICView");
    if (factory()) m_view = factory()(record, this);
    if (!m_view) m_view = new CPropertyView;
    setContent(m_view);
}
