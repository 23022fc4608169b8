/*
 * Builds a modal dialog with three checkboxes and OK/Cancel buttons that accept or reject it. Two
 * boxes start from the constructor's arguments, the third from the stored option; after exec the
 * caller reads the getters.
 */
#include "shell/ui/CInternalSettingDlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/InternalOptions.h"
#include "widgets/Mnemonics.h"

namespace {
// Turns a string-table id into the QString the widgets show.
QString text(unsigned id) {
    return QString::fromStdString(qora::str(id));
}
}  // namespace

CInternalSettingDlg::CInternalSettingDlg(bool oidTooltips, bool showAllNics, QWidget* parent)
    : QDialog(parent),
      m_oidTooltips(new QCheckBox(text(qora::sid::OptionOidTooltips))),
      m_showAll(new QCheckBox(text(qora::sid::OptionShowAllNics))),
      m_analysisPages(new QCheckBox(text(qora::sid::OptionShowAnalysisPages))) {
    setObjectName("CInternalSettingDlg");
    setWindowTitle(text(qora::sid::InternalSetting));
    m_oidTooltips->setChecked(oidTooltips);
    m_showAll->setChecked(showAllNics);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_oidTooltips);
    layout->addWidget(m_showAll);
    m_analysisPages->setObjectName("showAnalysisPages");
    // Unlike the other two, this box is seeded from the stored option rather than from an
    // argument.
    m_analysisPages->setChecked(qora::InternalOptions::showAnalysisPages());
    layout->addWidget(m_analysisPages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(text(qora::sid::ButtonOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(text(qora::sid::ButtonCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Runs last so every checkbox and button is already in the dialog when the letters are handed
    // out.
    mnemonics::give(this);
}
