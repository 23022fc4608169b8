#pragma once
// "VLAN": the VLAN items under the selected adapter (or under the selected VLAN's adapter).

#include <QListWidget>

#include "adapter/AdapterTreeModel.h"

class CNICTreeView;

class CAnsVLANListView : public QListWidget {
    Q_OBJECT
public:
    explicit CAnsVLANListView(QWidget* parent = nullptr);
    void rebuild(CNICTreeView& tree);
    qora::TreeItemId idAt(int row) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;

signals:
    void entryChosen(qora::TreeItemId item);
    void entryContextMenu(qora::TreeItemId item, const QPoint& globalPos);
};
