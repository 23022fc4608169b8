#pragma once
// The right pane for a VLAN: its caption over the tab host of the VLAN's property view.

#include <functional>

#include "adapter/NicRecord.h"
#include "widgets/CCaptionView.h"
#include "widgets/CPropertyView.h"

class CCaptionTabVLANView : public CCaptionView {
    Q_OBJECT
public:
    using Factory = std::function<CPropertyView*(qora::NicRecord& record, QWidget* parent)>;
    static void setFactory(Factory f);

    CCaptionTabVLANView(qora::NicRecord& record, const QString& caption, QWidget* parent = nullptr);
    CPropertyView* propertyView() const { return m_view; }
    qora::NicRecord& record() const { return m_record; }

private:
    qora::NicRecord& m_record;
    CPropertyView* m_view;
};
