#pragma once
// "VLAN": the VLAN items under the selected adapter (or under the selected VLAN's adapter).

#include "shell/ui/CTreeEntryListView.h"

class CAnsVLANListView : public CTreeEntryListView {
    Q_OBJECT
public:
    explicit CAnsVLANListView(QWidget* parent = nullptr);
    void rebuild(CNICTreeView& tree);
};
