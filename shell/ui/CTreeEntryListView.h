#pragma once
// A list pane whose entries stand for tree items: choosing an entry selects its item,
// right-clicking asks for the item's context menu, and the highlight follows the tree.

#include <QListWidget>
#include <vector>

#include "adapter/AdapterTreeModel.h"

class CNICTreeView;

class CTreeEntryListView : public QListWidget {
    Q_OBJECT
public:
    qora::TreeItemId idAt(int row) const;

signals:
    void entryChosen(qora::TreeItemId item);
    void entryContextMenu(qora::TreeItemId item, const QPoint& globalPos);

protected:
    explicit CTreeEntryListView(QWidget* parent);
    void mousePressEvent(QMouseEvent* e) override;
    // Replaces the entries by the given tree items, highlighting the tree's selection.
    void fill(CNICTreeView& tree, const std::vector<qora::TreeItemId>& ids);
};
