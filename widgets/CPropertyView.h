#pragma once
// A tab host for CPropertyViewPage pages. Owns its pages; a page that is kept but not
// shown (constructed for its side effects) can be added hidden.

#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include "widgets/CPropertyViewPage.h"

class CPropertyView : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyView(QWidget* parent = nullptr);

    // Takes ownership. A hidden page is owned and kept, but gets no tab.
    void addPage(CPropertyViewPage* page, bool shown = true);
    // Removes the page's tab and deletes the page.
    void removePage(CPropertyViewPage* page);
    int pageCount() const { return m_tabs->count(); }
    CPropertyViewPage* page(int index) const;
    CPropertyViewPage* activePage() const;
    int activeIndex() const { return m_tabs->currentIndex(); }
    bool setActivePage(int index);
    // Asks every page to refresh.
    void updateAllPages();
    // While a long job must not be interrupted: the tabs grey and the view refuses every
    // change of page (mouse, keyboard or setActivePage).
    void setTabsLocked(bool locked);
    bool tabsLocked() const { return m_locked; }

    QTabWidget* tabWidget() const { return m_tabs; }

signals:
    void activePageChanged(int index);

private:
    void onCurrentChanged(int index);
    QTabWidget* m_tabs;
    QList<CPropertyViewPage*> m_hidden;
    QPointer<CPropertyViewPage> m_last;  // the page that was current before a switch
    bool m_reverting = false;
    bool m_locked = false;
};
