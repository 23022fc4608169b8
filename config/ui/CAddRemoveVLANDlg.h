#pragma once
// The "Add / Remove VLAN" dialog (405) over a VlanEditList. It only collects and validates;
// the command runs the workflow once it closes with Apply.

#include <QDialog>

#include "config/ConfigIds.h"
#include "config/VlanWorkflow.h"
#include "config/ui/ControlNames.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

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
