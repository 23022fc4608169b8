#pragma once
// The adapter tree control: mirrors the adapter tree model (My Computer, adapters, VLANs)
// item for item, and turns clicks into model selections and context-menu requests.

#include <QHash>
#include <QTreeWidget>

#include "adapter/AdapterTreeModel.h"
#include "shell/ui/AppServices.h"

class CNICTreeView : public QTreeWidget {
    Q_OBJECT
public:
    // services: where the VLAN items come from (installed by the configuration area).
    explicit CNICTreeView(const qora::AppServices& services, QWidget* parent = nullptr);
    ~CNICTreeView() override;

    qora::AdapterTreeModel& model() { return m_model; }
    const qora::AdapterTreeModel& model() const { return m_model; }

    // Rebuilds every item from the adapter enumeration. beforeVlans runs once the adapters
    // are in and before VLAN items are added (the frame builds its menu there).
    void refresh(bool showAllNics, const std::function<void()>& beforeVlans);
    // Deletes every item, closing open adapters, children before parents.
    void teardown();

    qora::TreeItemId selectedId() const { return m_model.selected(); }
    qora::NicRecord* selectedRecord() { return m_model.record(m_model.selected()); }
    qora::TreeItemId idOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemOf(qora::TreeItemId id) const { return m_items.value(id, nullptr); }
    void selectId(qora::TreeItemId id) { m_model.select(id); }

signals:
    // The model's selection changed (not reported while refreshing).
    void selectionMoved(qora::TreeItemId oldItem, qora::TreeItemId newItem);
    // Right-click or context-menu key on an item; the selection stays as it is.
    void contextMenuWanted(qora::TreeItemId item, const QPoint& globalPos);

protected:
    // A right-click names a context-menu target; it does not move the selection.
    void mousePressEvent(QMouseEvent* e) override;

private:
    void onInserted(qora::TreeItemId id);
    void onRemoving(qora::TreeItemId id);
    void onModelSelection(qora::TreeItemId oldItem, qora::TreeItemId newItem);

    const qora::AppServices& m_services;
    qora::AdapterTreeModel m_model;
    int m_observer = 0;
    QHash<qora::TreeItemId, QTreeWidgetItem*> m_items;
    bool m_syncing = false;
};
