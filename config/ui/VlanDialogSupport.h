#pragma once
// What the two VLAN dialogs share: labels, the ID box, the Apply/Cancel row and the error box.

#include <QString>
#include <string>

#include "widgets/UiText.h"  // qs: the dialogs' text conversion

class QDialog;
class QDialogButtonBox;
class QSpinBox;
class QWidget;

namespace qora::vlandlg {
QString label(unsigned id);
void showProblems(const std::string& text);
QSpinBox* idSpin(QWidget* parent);
QDialogButtonBox* applyCancel(QDialog* d);
}  // namespace qora::vlandlg
