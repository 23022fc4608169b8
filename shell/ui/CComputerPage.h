#pragma once
// The My Computer page: five rows (computer, user, workgroup, OS, version) above the
// network component tabs. The rows are filled once, on the first update.

#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include "shell/ui/CNetComponentPage.h"

class CComputerPage : public QWidget {
    Q_OBJECT
public:
    explicit CComputerPage(QWidget* parent = nullptr);

    void onUpdate();
    QTreeWidget* rows() const { return m_rows; }
    QTabWidget* tabs() const { return m_tabs; }
    // The inventory panel of a tab; nullptr until that tab was first shown.
    CNetComponentPage* panel(int index) const;

private:
    void showPanel(int index);

    QTreeWidget* m_rows;
    QTabWidget* m_tabs;
    bool m_filled = false;
};
