#pragma once
// The two VLAN dialogs: "Add / Remove VLAN" (dialog 405) over a VlanEditList, and "VLAN
// Property" (dialog 406) for one VLAN. Both only collect and validate; the commands run
// the workflow once they close with Apply.

#include <QDialog>

#include "config/VlanWorkflow.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace qora::vlanctl {
inline constexpr int IDD_ADD_REMOVE = 405, IDD_PROPERTY = 406;
inline constexpr int Tree = 1100, AddVlan = 1101, RemoveVlan = 1102, ResetValue = 1103, IdSpin = 1104, Name = 1105;
QString name(int id);
}  // namespace qora::vlanctl

class CAddRemoveVLANDlg : public QDialog {
    Q_OBJECT
public:
    CAddRemoveVLANDlg(qora::VlanEditList& list, const QString& adapterText, QWidget* parent = nullptr);

    // The dialog's buttons, callable without clicking (tests, keyboard).
    void selectRoot();
    void selectRow(int row);
    void addVlan();
    void removeVlan();
    void resetValue();
    void setFields(std::uint32_t id, const QString& name);
    void accept() override;

private:
    // Validates the row being left; false (row reverted, messages shown) on error.
    bool leaveRow();
    void rebuild(int selectRow);
    void showRow();
    void fieldsEdited();
    int currentRow() const;

    qora::VlanEditList& m_list;
    QString m_adapterText;
    bool m_syncing = false;
    int m_row = -1;
    QTreeWidget* m_tree;
    QPushButton *m_add, *m_remove, *m_reset;
    QSpinBox* m_id;
    QLineEdit* m_name;
};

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
