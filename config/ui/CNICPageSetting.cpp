/*
 * Shows the state held by SettingPageCore as a tree of parameters, one editor beside it and the
 * help below, and passes the controls' events back to the core. After each edit relabelItems
 * redraws every item's label, italic and icon and then the buttons. Selection, Default and Cancel
 * also redraw the editor through showEditor, while Apply and a successful refresh rebuild the
 * whole tree. m_syncing is set while code writes to the tree or editors, so their own signals are
 * not forwarded back. The page is also the core's host, passing restarts, messages and reboots to
 * a PlatformSettingHost.
 */
#include "config/ui/CNICPageSetting.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/ConfigIds.h"
#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"
#include "widgets/TextFit.h"
#include "widgets/UiText.h"

using namespace qora;

namespace {
// Children are added in sortedOrder, so this index, not the row, names the descriptor.
constexpr int IndexRole = Qt::UserRole + 1;  // descriptor index; -1 for the root
}  // namespace

// Members are built in declaration order, so m_platformHost exists before m_core takes this page
// as its host.
CNICPageSetting::CNICPageSetting(NicRecord& record, QWidget* parent)
    : CPropertyViewPage(qs(str(config::sid::Setting)), parent), m_record(record), m_core(*this) {
    using namespace config::ctl::setting;
    setObjectName("CNICPageSetting");
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // A label longer than the pane ("Link Speed & Duplex : 100Mbps/Full Duplex") is cut at
    // its end and carried whole by its tooltip and, when selected, the status bar.
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textfit::carryCutCells(m_tree);
    m_combo = new QComboBox(this);
    m_spin = new QSpinBox(this);
    m_text = new QLineEdit(this);
    m_rootBox = new QLineEdit(this);
    m_rootBox->setReadOnly(true);
    m_valueRadio = new QRadioButton(this);
    m_notExist = new QRadioButton(qs(str(config::sid::NotExist)), this);
    m_help = new QPlainTextEdit(this);
    m_help->setReadOnly(true);
    m_tree->setAccessibleName(qs(str(a11y::Parameters)));
    // The value editors share one accessible name; showEditor shows the one that fits the selected
    // parameter.
    for (QWidget* value : {static_cast<QWidget*>(m_combo), static_cast<QWidget*>(m_spin), static_cast<QWidget*>(m_text),
                           static_cast<QWidget*>(m_valueRadio)})
        value->setAccessibleName(qs(str(a11y::ParameterValue)));
    m_rootBox->setAccessibleName(qs(str(a11y::Parameters)));
    m_help->setAccessibleName(qs(str(a11y::ParameterHelp)));
    // Tab characters in the help are laid out at 40-pixel stops.
    m_help->setTabStopDistance(40);
    // The help lays out its own lines; one longer than the box wraps rather than hiding its end.
    m_help->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_help->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_default = new QPushButton(qs(str(config::sid::Default)), this);
    m_apply = new QPushButton(qs(str(config::sid::Apply)), this);
    m_cancel = new QPushButton(qs(str(config::sid::Cancel)), this);
    m_default->setToolTip(qs(tooltipOf(config::sid::DefaultTip)));
    m_apply->setToolTip(qs(tooltipOf(config::sid::ApplyTip)));
    m_cancel->setToolTip(qs(tooltipOf(config::sid::CancelTip)));
    const std::pair<QWidget*, int> named[] = {{m_tree, Tree},         {m_combo, Combo},     {m_spin, Spin},
                                              {m_text, Text},         {m_rootBox, RootBox}, {m_valueRadio, ValueRadio},
                                              {m_notExist, NotExist}, {m_help, Help},       {m_default, Default},
                                              {m_apply, Apply},       {m_cancel, Cancel}};
    for (auto [w, id] : named) w->setObjectName(config::controlName(id));

    auto* editors = new QGridLayout;
    editors->addWidget(m_combo, 0, 0, 1, 2);
    editors->addWidget(m_spin, 1, 0, 1, 2);
    editors->addWidget(m_rootBox, 2, 0, 1, 2);
    editors->addWidget(m_valueRadio, 3, 0);
    editors->addWidget(m_text, 3, 1);
    editors->addWidget(m_notExist, 4, 0, 1, 2);
    editors->setRowStretch(5, 1);
    // The parameters beside their editor; the help, whose option lists are long, below both
    // across the page's width.
    auto* top = new QHBoxLayout;
    top->addWidget(m_tree, 3);
    top->addLayout(editors, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_default);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addWidget(m_help, 2);
    layout->addLayout(buttons);

    // The keyboard goes as the eye does: the parameters, their editor, the help, the buttons.
    QWidget* order[] = {m_tree,     m_combo, m_spin,    m_rootBox, m_valueRadio, m_text,
                        m_notExist, m_help,  m_default, m_apply,   m_cancel};
    // Chains each widget to the next; editors hidden by showEditor take no focus, so the chain
    // passes over them.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onTreeSelection(); });
    // textActivated comes only from a user's choice, so no m_syncing check is needed here.
    connect(m_combo, &QComboBox::textActivated, this, [this](const QString& t) {
        m_core.comboChanged(t.toStdString());
        relabelItems();
    });
    connect(m_spin, &QSpinBox::textChanged, this, [this] {
        // showEditor's setRange and setValue emit textChanged, hence the guard; cleanText strips
        // any prefix, suffix and spaces before the text goes to the core.
        if (m_syncing) return;
        m_core.spinChanged(m_spin->cleanText().toStdString());
        relabelItems();
    });
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& t) {
        // A text the core rejects is put back to the editor's stored text. Typing implies the
        // value radio; setChecked does not emit clicked, so valueRadioClicked is not called.
        if (!m_core.textChanged(t.toStdString())) m_text->setText(QString::fromStdString(m_core.editor().text));
        m_syncing = true;
        m_valueRadio->setChecked(true);
        m_syncing = false;
        relabelItems();
    });
    connect(m_valueRadio, &QRadioButton::clicked, this, [this] {
        // The field's current text goes along with the click.
        m_core.valueRadioClicked(m_text->text().toStdString());
        relabelItems();
    });
    connect(m_notExist, &QRadioButton::clicked, this, [this] {
        m_core.notExistClicked();
        relabelItems();
    });
    connect(m_default, &QPushButton::clicked, this, [this] {
        m_core.resetToDefaults();
        relabelItems();
        showEditor();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_core.cancel();
        relabelItems();
        showEditor();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Unlike Default and Cancel, Apply rebuilds the whole tree, which also reselects the
        // core's selection and redraws the editor.
        m_core.apply();
        rebuildTree();
    });
}

void CNICPageSetting::onSetActive() {
    // Each activation reads the record again.
    onUpdate();
}

void CNICPageSetting::onUpdate() {
    // refresh loads the record and OS information into the core; on failure the editor and buttons
    // are shown from whatever state the core now holds.
    if (!m_core.refresh(m_record, osInfo())) {
        // The old descriptors are gone: so are the items that pointed at them.
        m_tree->clear();
        showEditor();
        updateButtons();
        return;
    }
    rebuildTree();
}

// Refills the tree: the root with rootText, then one child per descriptor in sortedOrder. The
// child whose index equals selected() becomes current, else the root, and m_syncing keeps that
// from reaching onTreeSelection. relabelItems then sets labels, fonts and icons, and showEditor
// the editor.
void CNICPageSetting::rebuildTree() {
    m_syncing = true;
    m_tree->clear();
    auto* root = new QTreeWidgetItem(m_tree, QStringList{qs(m_core.rootText())});
    root->setData(0, IndexRole, -1);
    for (std::size_t i : m_core.sortedOrder()) {
        auto* item = new QTreeWidgetItem(root, QStringList{qs(m_core.label(i))});
        item->setData(0, IndexRole, static_cast<int>(i));
    }
    root->setExpanded(true);
    QTreeWidgetItem* pick = root;
    for (int k = 0; k < root->childCount(); ++k)
        if (root->child(k)->data(0, IndexRole).toInt() == m_core.selected()) pick = root->child(k);
    m_tree->setCurrentItem(pick);
    m_syncing = false;
    relabelItems();
    showEditor();
}

// Recomputes every child from the core, not just the current one. With an empty tree no item is
// touched, but the buttons are still updated.
void CNICPageSetting::relabelItems() {
    QTreeWidgetItem* root = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr;
    for (int k = 0; root && k < root->childCount(); ++k) {
        QTreeWidgetItem* item = root->child(k);
        const auto i = static_cast<std::size_t>(item->data(0, IndexRole).toInt());
        item->setText(0, qs(m_core.label(i)));
        QFont f = item->font(0);
        f.setItalic(m_core.changedIcon(i));  // the changed state, next to its icon
        item->setFont(0, f);
        item->setIcon(0, style()->standardIcon(m_core.changedIcon(i) ? QStyle::SP_BrowserReload : QStyle::SP_FileIcon));
    }
    updateButtons();
}

void CNICPageSetting::onTreeSelection() {
    if (m_syncing) return;
    QTreeWidgetItem* cur = m_tree->currentItem();
    // The root, or no item, selects -1 in the core.
    m_core.select(cur ? cur->data(0, IndexRole).toInt() : -1);
    relabelItems();
    showEditor();
}

// Shows only the editor the core names, plus the two radios for text editors that have them, and
// loads its value under m_syncing, since setValue and setText emit signals.
void CNICPageSetting::showEditor() {
    using Editor = SettingPageCore::Editor;
    const auto& e = m_core.editor();
    m_syncing = true;
    m_combo->setVisible(e.editor == Editor::Combo);
    m_spin->setVisible(e.editor == Editor::Spin);
    m_rootBox->setVisible(e.editor == Editor::Root);
    m_text->setVisible(e.editor == Editor::Text);
    m_valueRadio->setVisible(e.editor == Editor::Text && e.radios);
    m_notExist->setVisible(e.editor == Editor::Text && e.radios);
    // CRLF line ends become plain newlines for the text box.
    m_help->setPlainText(qs(e.help).replace("\r\n", "\n"));
    if (e.editor == Editor::Combo) {
        m_combo->clear();
        for (const auto& t : e.comboItems) m_combo->addItem(qs(t));
        m_combo->setCurrentIndex(e.comboSelection);
    } else if (e.editor == Editor::Spin) {
        // Any base but 16 is shown as decimal. With spinBase 16 the text "1A" sets 26; an
        // unparsable text gives 0, which setValue clamps into range.
        m_spin->setDisplayIntegerBase(e.spinBase == 16 ? 16 : 10);
        m_spin->setRange(e.spinMin, e.spinMax);
        m_spin->setValue(QString(qs(e.text)).toInt(nullptr, e.spinBase == 16 ? 16 : 10));
    } else if (e.editor == Editor::Text) {
        // A limit of 0 or less falls back to 32767, QLineEdit's default maximum length.
        m_text->setMaxLength(e.textLimit > 0 ? e.textLimit : 32767);
        m_text->setText(qs(e.text));
        m_valueRadio->setChecked(!e.notExistSelected);
        m_notExist->setChecked(e.notExistSelected);
    }
    m_syncing = false;
}

void CNICPageSetting::updateButtons() {
    m_apply->setEnabled(m_core.applyEnabled());
    m_cancel->setEnabled(m_core.cancelEnabled());
    m_default->setEnabled(m_core.defaultEnabled());
}

// The core's record argument is not used; m_record goes to the platform host.
bool CNICPageSetting::restartDevice(NicRecord&) {
    return m_platformHost.restartDevice(m_record);
}

bool CNICPageSetting::restartDeviceWith(NicRecord&, const std::function<void()>& change) {
    return m_platformHost.restartDeviceWith(m_record, change);
}

// Messages and reboot go straight to the platform host.
MbAnswer CNICPageSetting::message(const std::string& text, MbIcon icon, MbButtons buttons) {
    return m_platformHost.message(text, icon, buttons);
}

void CNICPageSetting::reboot() {
    m_platformHost.reboot();
}
