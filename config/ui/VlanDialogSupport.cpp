/*
 * Builds the pieces the VLAN dialogs share: labels from the string table with " : " appended, a
 * spin box for VLAN IDs, an Apply/Cancel row, and an error box titled with the program's name.
 * Callers own nothing extra, because each widget is created with a parent.
 */
#include "config/ui/VlanDialogSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QSpinBox>

#include "config/ConfigIds.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "widgets/UiText.h"

namespace qora::vlandlg {

QString label(unsigned id) {
    return qs(str(id) + " : ");
}

void showProblems(const std::string& text) {
    platform().ui().messageBox(text, str(config::sid::ProgramTitle), MbIcon::Error, MbButtons::Ok);
}

QSpinBox* idSpin(QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(0, 9999);  // out-of-range entries reach the validation and its message
    return s;
}

QDialogButtonBox* applyCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(d);
    box->addButton(qs(str(config::sid::DialogApply)), QDialogButtonBox::AcceptRole);
    box->addButton(qs(str(config::sid::DialogCancel)), QDialogButtonBox::RejectRole);
    // Apply ends the dialog through accept and Cancel through reject, so the dialog's exec result
    // tells which button was pressed.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

}  // namespace qora::vlandlg
