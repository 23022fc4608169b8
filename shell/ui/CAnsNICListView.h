#pragma once
// "Management NIC": the adapters of the tree that can carry VLANs, with large icons.

#include <QListWidget>

#include "adapter/AdapterTreeModel.h"

class CNICTreeView;

class CAnsNICListView : public QListWidget {
    Q_OBJECT
public:
    explicit CAnsNICListView(QWidget* parent = nullptr);
    void rebuild(CNICTreeView& tree);
    qora::TreeItemId idAt(int row) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;

signals:
    void entryChosen(qora::TreeItemId item);
    void entryContextMenu(qora::TreeItemId item, const QPoint& globalPos);
};
