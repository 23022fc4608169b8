#pragma once
// The About box: maker, product and package version, the maker's links and OK.

#include <QDialog>
#include <QLabel>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QString& firstLine, QWidget* parent = nullptr);
    QString firstLine() const { return m_first->text(); }

private:
    QLabel* m_first;
};
