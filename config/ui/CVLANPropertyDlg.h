#pragma once
// The "VLAN Property" dialog (406) for one VLAN: its ID and name, validated against the
// other VLANs of the same adapter on Apply.

#include <QDialog>

#include "adapter/AdapterTreeModel.h"
#include "config/ConfigIds.h"
#include "config/ui/ControlNames.h"

class QLineEdit;
class QSpinBox;

class CVLANPropertyDlg : public QDialog {
    Q_OBJECT
public:
    CVLANPropertyDlg(qora::AdapterTreeModel& tree, qora::TreeItemId vlan, QWidget* parent = nullptr);
    void setFields(std::uint32_t id, const QString& name);
    std::uint32_t vlanId() const;
    std::string vlanName() const;
    void accept() override;

private:
    qora::AdapterTreeModel& m_tree;
    qora::TreeItemId m_vlan;
    QSpinBox* m_id;
    QLineEdit* m_name;
};
