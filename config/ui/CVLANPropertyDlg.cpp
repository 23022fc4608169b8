/*
 * Edits one VLAN's ID and name, filled at construction from the tree's record for the given item
 * when it has one. Apply runs ValidateVlanChange on the entered values and closes only when it
 * returns no problems; otherwise they are shown and the dialog stays open. vlanId and vlanName
 * give the fields as entered, for the caller once the dialog is accepted.
 */
#include "config/ui/CVLANPropertyDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/ConfigIds.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "config/ui/ControlNames.h"
#include "config/ui/VlanDialogSupport.h"
#include "resources/StringTable.h"
#include "widgets/Mnemonics.h"

using namespace qora;
using namespace qora::vlandlg;

CVLANPropertyDlg::CVLANPropertyDlg(AdapterTreeModel& tree, TreeItemId vlan, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_vlan(vlan) {
    setObjectName("CVLANPropertyDlg");
    setWindowTitle(qs(str(config::sid::ChangeTitle)));
    m_id = idSpin(this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(static_cast<int>(kVlanNameMaxBytes));  // bytes are checked on Apply
    m_id->setObjectName(config::controlName(config::ctl::vlan::IdSpin));
    m_name->setObjectName(config::controlName(config::ctl::vlan::Name));
    auto* fields = new QFormLayout;
    fields->addRow(label(config::sid::VlanId), m_id);
    fields->addRow(label(config::sid::VlanName), m_name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(applyCancel(this));
    // With no record for the item, the fields are left as created.
    if (const NicRecord* r = tree.record(vlan)) setFields(r->vlanFlag, qs(vlan::VlanName(*r)));
    mnemonics::give(this);
}

void CVLANPropertyDlg::setFields(std::uint32_t id, const QString& name) {
    m_id->setValue(static_cast<int>(id));
    m_name->setText(name);
}

std::uint32_t CVLANPropertyDlg::vlanId() const {
    return static_cast<std::uint32_t>(m_id->value());
}
std::string CVLANPropertyDlg::vlanName() const {
    return m_name->text().toStdString();
}

void CVLANPropertyDlg::accept() {
    // An empty string means the change is valid.
    const std::string problems = ValidateVlanChange(m_tree, m_vlan, vlanId(), vlanName());
    if (!problems.empty()) {
        showProblems(problems);
        return;
    }
    QDialog::accept();
}
