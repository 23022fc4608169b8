#include "widgets/Mnemonics.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabBar>
#include <QVariant>

namespace mnemonics {

namespace {

constexpr const char* kLetter = "qoraMnemonic";

// The letter after a single ampersand, lower-cased; a null character when there is none.
QChar letterOf(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// The caption with an ampersand before the first free letter; unchanged when none is free.
QString withLetter(const QString& text, QString& taken, QChar* chosen) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i].toLower();
        if (!c.isLetterOrNumber() || taken.contains(c)) continue;
        taken += c;
        if (chosen) *chosen = c;
        return text.left(i) + '&' + text.mid(i);
    }
    return text;
}

QString escaped(QString text) {
    return text.replace("&", "&&");
}

}  // namespace

QString ofMenuBar(const QWidget* scope) {
    QString taken;
    auto* main = scope ? qobject_cast<QMainWindow*>(scope->window()) : nullptr;
    if (main && main->menuWidget())
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget()))
            for (QAction* a : bar->actions())
                if (const QChar c = letterOf(a->text()); !c.isNull()) taken += c;
    return taken;
}

QString taken(const QWidget* scope) {
    QString letters;
    for (const QWidget* w : scope->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<const QLabel*>(w); l && l->buddy()) text = l->text();
        if (const QChar c = letterOf(text); !c.isNull()) letters += c;
    }
    return letters;
}

void give(QWidget* scope, const QString& alreadyTaken) {
    // Captions in the order they were made (the order they are read in), labels and buttons alike.
    QString used = alreadyTaken.toLower() + taken(scope);
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if (qobject_cast<QTabBar*>(w->parentWidget())) continue;  // a tab bar's scroll buttons
        auto* b = qobject_cast<QAbstractButton*>(w);
        auto* l = qobject_cast<QLabel*>(w);
        if (l && !l->buddy()) l = nullptr;
        const QString text = b ? b->text() : l ? l->text() : QString();
        if (text.isEmpty() || !letterOf(text).isNull()) continue;
        QChar chosen;
        const QString given = withLetter(escaped(text), used, &chosen);
        if (b) {
            b->setText(given);
            if (!chosen.isNull()) b->setProperty(kLetter, QString(chosen));
        } else {
            l->setText(given);
        }
    }
}

void keep(QAbstractButton* button) {
    const QString letter = button->property(kLetter).toString();
    if (letter.isEmpty() || !letterOf(button->text()).isNull()) return;  // never given one, or has one
    const QString text = escaped(button->text());
    const int at = text.indexOf(letter[0], 0, Qt::CaseInsensitive);
    if (at >= 0) return button->setText(text.left(at) + '&' + text.mid(at));
    // The new caption lacks it: a letter nothing else in the window has.
    QString used = ofMenuBar(button) + taken(button->window());
    QChar chosen;
    button->setText(withLetter(text, used, &chosen));
    if (!chosen.isNull()) button->setProperty(kLetter, QString(chosen));
}

}  // namespace mnemonics
