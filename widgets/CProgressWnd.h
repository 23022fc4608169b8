#pragma once
// A small modeless progress window: a running animation and one line of text, optionally
// a progress bar with range and steps.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

class CProgressWnd : public QDialog {
    Q_OBJECT
public:
    explicit CProgressWnd(const QString& title, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text->text(); }
    // A range turns the animation into a measured bar.
    void setRange(int low, int high);
    void setPos(int pos);
    void setStep(int step) { m_step = step; }
    void stepIt();

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    int m_step = 1;
};
