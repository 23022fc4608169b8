#pragma once
// One tab of the computer page's network component inventory: the components of one class
// and, for the selected one, its property rows.

#include <QWidget>
#include <vector>

#include "shell/NetworkComponents.h"

class QListWidget;
class QTableWidget;

class CNetComponentPage : public QWidget {
    Q_OBJECT
public:
    explicit CNetComponentPage(qora::ComponentClass cls, QWidget* parent = nullptr);

    // Refills the component list (each time the page is shown) and selects the first entry.
    void onShow();

    QListWidget* components() const { return m_components; }
    QTableWidget* properties() const { return m_properties; }

private:
    void fillProperties(int row);

    qora::ComponentClass m_class;
    QListWidget* m_components;
    QTableWidget* m_properties;
    std::vector<qora::ComponentEntry> m_entries;  // the list's data, row for row
    std::vector<unsigned> m_labels;
    bool m_prepared = false;
};
