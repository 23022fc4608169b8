#pragma once
// The right pane for an adapter: a caption with the adapter's name over the tab host of
// its property view. The pages come from a factory that the page areas install.

#include <functional>

#include "adapter/NicRecord.h"
#include "widgets/CCaptionView.h"
#include "widgets/CPropertyView.h"

class CCaptionTabNICView : public CCaptionView {
    Q_OBJECT
public:
    // Builds the property view for a record; nullptr leaves an empty tab host.
    using Factory = std::function<CPropertyView*(qora::NicRecord& record, QWidget* parent)>;
    static void setFactory(Factory f);
    // Opens the NIC Details for a record; a click on the caption bar of an adapter or VLAN
    // view calls it. Installed by the information pages' library.
    using DetailsOpener = std::function<void(qora::NicRecord& record, QWidget* parent)>;
    static void setDetailsOpener(DetailsOpener opener);
    static const DetailsOpener& detailsOpener();
    // Wires a caption view's bar to the opener, with its tooltip.
    static void connectDetailsOpener(CCaptionView* view, qora::NicRecord& record);

    CCaptionTabNICView(qora::NicRecord& record, QWidget* parent = nullptr);
    CPropertyView* propertyView() const { return m_view; }
    qora::NicRecord& record() const { return m_record; }

private:
    qora::NicRecord& m_record;
    CPropertyView* m_view;
};
