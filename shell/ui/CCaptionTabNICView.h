#pragma once
// The right pane for an adapter: a caption with the adapter's name over the tab host of
// its property view. The view comes from the factory the information area installs.

#include "adapter/NicRecord.h"
#include "shell/ui/AppServices.h"
#include "widgets/CCaptionView.h"
#include "widgets/CPropertyView.h"

class CCaptionTabNICView : public CCaptionView {
    Q_OBJECT
public:
    // Wires a caption view's bar to the services' NIC Details opener, with its tooltip.
    static void connectDetailsOpener(CCaptionView* view, qora::NicRecord& record, const qora::AppServices& services);

    CCaptionTabNICView(qora::NicRecord& record, const qora::AppServices& services, QWidget* parent = nullptr);
    CPropertyView* propertyView() const { return m_view; }
    qora::NicRecord& record() const { return m_record; }

private:
    qora::NicRecord& m_record;
    CPropertyView* m_view;
};
