#pragma once
// Alt+letter for every captioned control: each button, check box, radio button and
// labelled field of a page or dialog gets the first letter of its caption that no other
// control of the same place (and no menu of the window) has taken.

#include <QString>

class QAbstractButton;
class QWidget;

namespace mnemonics {

// Gives the captions under scope their letters; taken: letters already in use there (the
// menu bar's). A caption that already has one keeps it.
void give(QWidget* scope, const QString& taken = {});

// The menu bar's letters of the scope's window.
QString ofMenuBar(const QWidget* scope);

// The letters the captions under scope have.
QString taken(const QWidget* scope);

// A button whose caption changed: its letter again, where the new caption has it.
void keep(QAbstractButton* button);

}  // namespace mnemonics
