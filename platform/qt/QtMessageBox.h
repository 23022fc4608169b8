#pragma once
// One mapping between the platform's message-box requests and Qt's boxes, used by every Qt
// implementation of the user interaction. Closing a box (window button or Escape) gives
// its way out (closedBoxAnswer).

#include <QMessageBox>

#include "platform/UserInteraction.h"

namespace qora {

// Shows the box modally with the request's icon and buttons; returns the answer.
inline MbAnswer execMessageBox(QMessageBox& box, MbIcon icon, MbButtons buttons) {
    switch (icon) {
        case MbIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MbIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MbIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MbIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MbIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    QMessageBox::StandardButtons set;
    switch (buttons) {
        case MbButtons::Ok:
            set = QMessageBox::Ok;
            break;
        case MbButtons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MbButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            break;
        case MbButtons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case MbButtons::RetryCancel:
            set = QMessageBox::Retry | QMessageBox::Cancel;
            break;
    }
    box.setStandardButtons(set);
    const MbAnswer wayOut = closedBoxAnswer(buttons);
    box.setEscapeButton(wayOut == MbAnswer::No   ? QMessageBox::No
                        : wayOut == MbAnswer::Ok ? QMessageBox::Ok
                                                 : QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MbAnswer::Ok;
        case QMessageBox::Cancel:
            return MbAnswer::Cancel;
        case QMessageBox::Yes:
            return MbAnswer::Yes;
        case QMessageBox::No:
            return MbAnswer::No;
        case QMessageBox::Retry:
            return MbAnswer::Retry;
        default:
            return wayOut;
    }
}

}  // namespace qora
