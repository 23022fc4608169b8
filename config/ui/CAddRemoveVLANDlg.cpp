/*
 * Edits a VlanEditList through a tree whose root stands for the adapter and whose children are the
 * list's entries, with an ID spin box and a name field beside it. Selecting the root shows a
 * proposed ID and name for Add; selecting an entry loads it into the fields, and each edit is
 * written straight back to the list. Leaving an entry, or applying, first validates it and puts
 * the selection back on it when problems are found. m_row holds the entry index being shown (-1
 * for the root), and m_syncing mutes the controls' signals while the code itself fills the tree or
 * the fields.
 */
#include "config/ui/CAddRemoveVLANDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/ConfigIds.h"
#include "config/VlanModel.h"
#include "config/ui/VlanDialogSupport.h"
#include "resources/StringTable.h"
#include "widgets/Mnemonics.h"
#include "widgets/TextFit.h"

using namespace qora;
using namespace qora::vlandlg;

namespace {
// Children are sorted by label, so this stored index, not the item's position, ties an item to its
// entry.
constexpr int RowRole = Qt::UserRole + 1;  // entry index; -1 for the adapter
}  // namespace

CAddRemoveVLANDlg::CAddRemoveVLANDlg(VlanEditList& list, const QString& adapterText, QWidget* parent)
    : QDialog(parent), m_list(list), m_adapterText(adapterText) {
    using namespace config::ctl::vlan;
    setObjectName("CAddRemoveVLANDlg");
    setWindowTitle(qs(str(config::sid::AddRemoveTitle)));
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textfit::carryCutCells(m_tree);
    m_add = new QPushButton(qs(str(config::sid::AddVlan)), this);
    m_remove = new QPushButton(qs(str(config::sid::RemoveVlan)), this);
    m_reset = new QPushButton(qs(str(config::sid::ResetValue)), this);
    m_id = idSpin(this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(static_cast<int>(kVlanNameMaxBytes));  // bytes are checked on Apply
    m_tree->setObjectName(config::controlName(Tree));
    m_add->setObjectName(config::controlName(AddVlan));
    m_remove->setObjectName(config::controlName(RemoveVlan));
    m_reset->setObjectName(config::controlName(ResetValue));
    m_id->setObjectName(config::controlName(IdSpin));
    m_name->setObjectName(config::controlName(Name));

    auto* fields = new QFormLayout;
    fields->addRow(label(config::sid::VlanId), m_id);
    fields->addRow(label(config::sid::VlanName), m_name);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_reset);
    buttons->addLayout(fields);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_tree, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(applyCancel(this));

    connect(m_add, &QPushButton::clicked, this, [this] { addVlan(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeVlan(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { resetValue(); });
    connect(m_id, &QSpinBox::valueChanged, this, [this] { fieldsEdited(); });
    connect(m_name, &QLineEdit::textEdited, this, [this] { fieldsEdited(); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        // rebuild sets the current item itself under m_syncing; that must not validate or move
        // m_row.
        if (m_syncing) return;
        const int row = cur ? cur->data(0, RowRole).toInt() : -1;
        // The row being left is validated before m_row moves; on problems the tree is rebuilt on
        // the old row, so the selection snaps back.
        if (!leaveRow()) {
            rebuild(m_row);
            return;
        }
        m_row = row;
        showRow();
    });
    // Starts on the adapter root, so the fields show a proposed new VLAN.
    rebuild(-1);
    mnemonics::give(this);
}

int CAddRemoveVLANDlg::currentRow() const {
    return m_row;
}

// Refills the tree from the list, selects the item whose index equals selectRow (the root when
// none does, as for -1) and then shows that row. m_syncing is held across setCurrentItem so the
// selection handler stays out.
void CAddRemoveVLANDlg::rebuild(int selectRow) {
    m_syncing = true;
    m_tree->clear();
    auto* root = new QTreeWidgetItem(m_tree, QStringList{m_adapterText});
    root->setData(0, RowRole, -1);
    QTreeWidgetItem* pick = root;
    for (std::size_t i = 0; i < m_list.entries().size(); ++i) {
        const auto& e = m_list.entries()[i];
        auto* item = new QTreeWidgetItem(root, QStringList{qs(e.label())});
        item->setData(0, RowRole, static_cast<int>(i));
        // The icon marks entries whose changed() is true.
        item->setIcon(0, style()->standardIcon(e.changed() ? QStyle::SP_BrowserReload : QStyle::SP_DriveNetIcon));
        if (static_cast<int>(i) == selectRow) pick = item;
    }
    root->sortChildren(0, Qt::AscendingOrder);
    root->setExpanded(true);
    m_tree->setCurrentItem(pick);
    m_row = selectRow;
    m_syncing = false;
    showRow();
}

// Fills buttons and fields for m_row under m_syncing, so setValue does not reach fieldsEdited. The
// root enables only Add and shows the list's proposed ID with the name derived from it; an entry
// enables Remove, and Reset only when modified and changed() both hold.
void CAddRemoveVLANDlg::showRow() {
    m_syncing = true;
    if (m_row < 0) {
        m_add->setEnabled(true);
        m_remove->setEnabled(false);
        m_reset->setEnabled(false);
        const std::uint32_t id = m_list.proposeNow();
        m_id->setValue(static_cast<int>(id));
        m_name->setText(qs(VlanEditList::proposedName(id)));
    } else {
        const auto& e = m_list.entries()[static_cast<std::size_t>(m_row)];
        m_add->setEnabled(false);
        m_remove->setEnabled(true);
        m_reset->setEnabled(e.modified && e.changed());
        m_id->setValue(static_cast<int>(e.id));
        m_name->setText(qs(e.name));
    }
    m_syncing = false;
}

// Writes the current field values into the entry at m_row on every edit, then relabels and
// re-icons the current item. On the root nothing is written: the fields only hold the candidate
// for Add.
void CAddRemoveVLANDlg::fieldsEdited() {
    if (m_syncing || m_row < 0) return;
    m_list.edit(static_cast<std::size_t>(m_row), static_cast<std::uint32_t>(m_id->value()),
                m_name->text().toStdString());
    const auto& e = m_list.entries()[static_cast<std::size_t>(m_row)];
    if (QTreeWidgetItem* cur = m_tree->currentItem()) {
        cur->setText(0, qs(e.label()));
        cur->setIcon(0, style()->standardIcon(e.changed() ? QStyle::SP_BrowserReload : QStyle::SP_DriveNetIcon));
    }
    // Here Reset follows changed() alone.
    m_reset->setEnabled(e.changed());
}

bool CAddRemoveVLANDlg::leaveRow() {
    // The root always passes; an entry passes when validateRow returns an empty string.
    if (m_row < 0) return true;
    const std::string problems = m_list.validateRow(static_cast<std::size_t>(m_row));
    if (problems.empty()) return true;
    showProblems(problems);
    return false;
}

void CAddRemoveVLANDlg::selectRoot() {
    if (QTreeWidgetItem* root = m_tree->topLevelItem(0)) m_tree->setCurrentItem(root);
}

// Matches the stored index, not the child's position; an unknown row leaves the selection as it
// is. setCurrentItem goes through the selection handler, so the row being left is validated.
void CAddRemoveVLANDlg::selectRow(int row) {
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    for (int k = 0; root && k < root->childCount(); ++k)
        if (root->child(k)->data(0, RowRole).toInt() == row) m_tree->setCurrentItem(root->child(k));
}

void CAddRemoveVLANDlg::setFields(std::uint32_t id, const QString& name) {
    m_id->setValue(static_cast<int>(id));
    // setText does not emit textEdited, so the explicit fieldsEdited call is what writes the name
    // into the entry.
    m_name->setText(name);
    fieldsEdited();
}

void CAddRemoveVLANDlg::addVlan() {
    // Add works only from the root. add returns its problems as text; on success the tree is
    // rebuilt selecting index size() - 1, the last entry.
    if (m_row >= 0) return;
    const std::string problems = m_list.add(static_cast<std::uint32_t>(m_id->value()), m_name->text().toStdString());
    if (!problems.empty()) {
        showProblems(problems);
        return;
    }
    rebuild(static_cast<int>(m_list.entries().size()) - 1);
}

void CAddRemoveVLANDlg::removeVlan() {
    if (m_row < 0) return;
    // The entries' indices can change, so the tree is rebuilt from scratch and goes back to the
    // root.
    m_list.remove(static_cast<std::size_t>(m_row));
    rebuild(-1);
}

void CAddRemoveVLANDlg::resetValue() {
    if (m_row < 0) return;
    // Rebuilt on the same row so its label, icon and fields show the reset values.
    m_list.reset(static_cast<std::size_t>(m_row));
    rebuild(m_row);
}

void CAddRemoveVLANDlg::accept() {
    // Apply validates the current entry as leaving it would; on problems the dialog stays open on
    // the same row.
    if (!leaveRow()) {
        rebuild(m_row);
        return;
    }
    QDialog::accept();
}
