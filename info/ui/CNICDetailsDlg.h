#pragma once
// The modal NIC Details dialog: the device properties or PCI header of an adapter or VLAN
// item in a two-column list, and an OK button.

#include <QDialog>

#include "adapter/NicRecord.h"

class QPushButton;
class QTableWidget;

class CNICDetailsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNICDetailsDlg(const qora::NicRecord& record, QWidget* parent = nullptr);

    QTableWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }

private:
    QTableWidget* m_list;
    QPushButton* m_ok;
};

namespace qora {
// Opens the dialog modally for the record (the General page's picture and the adapter
// view's caption bar call this).
void showNicDetails(NicRecord& record, QWidget* parent);
}  // namespace qora
