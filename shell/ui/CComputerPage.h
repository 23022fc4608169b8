#pragma once
// The My Computer page: five rows (computer, user, workgroup, OS, version) above the
// network component tabs. The rows are filled once, on the first update.

#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

class CComputerPage : public QWidget {
    Q_OBJECT
public:
    explicit CComputerPage(QWidget* parent = nullptr);

    void onUpdate();
    QTreeWidget* rows() const { return m_rows; }
    QTabWidget* tabs() const { return m_tabs; }

private:
    QTreeWidget* m_rows;
    QTabWidget* m_tabs;
    bool m_filled = false;
};
