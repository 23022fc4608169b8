#pragma once
// "Management NIC": the adapters of the tree that can carry VLANs, with large icons.

#include "shell/ui/CTreeEntryListView.h"

class CAnsNICListView : public CTreeEntryListView {
    Q_OBJECT
public:
    explicit CAnsNICListView(QWidget* parent = nullptr);
    void rebuild(CNICTreeView& tree);
};
