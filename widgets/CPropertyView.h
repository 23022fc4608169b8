#pragma once
// A tab host for CPropertyViewPage pages. Owns its pages; a page that is kept but not
// shown (constructed for its side effects) can be added hidden.

#include <QList>
#include <QTabWidget>
#include <QWidget>

#include "widgets/CPropertyViewPage.h"

class CPropertyView : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyView(QWidget* parent = nullptr);

    // Takes ownership. A hidden page is owned and kept, but gets no tab.
    void AddPage(CPropertyViewPage* page, bool shown = true);
    // Removes the page's tab and deletes the page.
    void RemovePage(CPropertyViewPage* page);
    int GetPageCount() const { return m_tabs->count(); }
    CPropertyViewPage* GetPage(int index) const;
    CPropertyViewPage* GetActivePage() const;
    int GetActiveIndex() const { return m_tabs->currentIndex(); }
    bool SetActivePage(int index);
    // Asks every page to refresh.
    void UpdateAllPages();
    // Greys the tabs while a long job must not be interrupted.
    void SetTabsEnabled(bool enabled);

    QTabWidget* tabWidget() const { return m_tabs; }

signals:
    void activePageChanged(int index);

private:
    void onCurrentChanged(int index);
    QTabWidget* m_tabs;
    QList<CPropertyViewPage*> m_hidden;
    int m_lastIndex = -1;
    bool m_reverting = false;
};
