#pragma once
// The right pane for a VLAN: its caption over the tab host of the VLAN's property view.

#include "adapter/NicRecord.h"
#include "shell/ui/AppServices.h"
#include "widgets/CCaptionView.h"
#include "widgets/CPropertyView.h"

class CCaptionTabVLANView : public CCaptionView {
    Q_OBJECT
public:
    CCaptionTabVLANView(qora::NicRecord& record, const QString& caption, const qora::AppServices& services,
                        QWidget* parent = nullptr);
    CPropertyView* propertyView() const { return m_view; }
    qora::NicRecord& record() const { return m_record; }

private:
    qora::NicRecord& m_record;
    CPropertyView* m_view;
};
