#include "shell/ui/CCaptionTabNICView.h"

#include <cstring>

#include "resources/StringTable.h"

namespace {
constexpr unsigned kNicDetailsTip = 1029;
CCaptionTabNICView::Factory& factory() {
    static CCaptionTabNICView::Factory f;
    return f;
}

CCaptionTabNICView::DetailsOpener& opener() {
    static CCaptionTabNICView::DetailsOpener o;
    return o;
}
}  // namespace

void CCaptionTabNICView::setFactory(Factory f) {
    factory() = std::move(f);
}
void CCaptionTabNICView::setDetailsOpener(DetailsOpener o) {
    opener() = std::move(o);
}
const CCaptionTabNICView::DetailsOpener& CCaptionTabNICView::detailsOpener() {
    return opener();
}

void CCaptionTabNICView::connectDetailsOpener(CCaptionView* view, qora::NicRecord& record) {
    view->captionBar()->setToolTip(QString::fromStdString(qora::tooltipOf(kNicDetailsTip)));
    QObject::connect(view, &CCaptionView::captionClicked, view, [view, &record] {
        if (opener()) opener()(record, view);
    });
}

CCaptionTabNICView::CCaptionTabNICView(qora::NicRecord& record, QWidget* parent)
    : CCaptionView(QString::fromLocal8Bit(record.displayName, strnlen(record.displayName, sizeof record.displayName)),
                   parent),
      m_record(record),
      m_view(nullptr) {
    setObjectName("CCaptionTabNICView");
    if (factory()) m_view = factory()(record, this);
    if (!m_view) m_view = new CPropertyView;
    setContent(m_view);
    connectDetailsOpener(this, record);
}
