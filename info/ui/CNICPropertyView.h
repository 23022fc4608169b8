#pragma once
// The tab hosts of an adapter (CNICPropertyView) and of a VLAN (CVLANPropertyView): which
// pages they hold, in which order per system, and the adjustments of their first update.

#include "adapter/NicRecord.h"
#include "shell/ui/AppServices.h"
#include "widgets/CPropertyView.h"
#include "widgets/CPropertyViewPage.h"

// Locks a view's tabs while the process is busy (a diagnostics run), from its creation on.
class BusyTabLock {
public:
    BusyTabLock(CPropertyView& view, qora::BusyState& busy);
    ~BusyTabLock();
    BusyTabLock(const BusyTabLock&) = delete;
    BusyTabLock& operator=(const BusyTabLock&) = delete;

private:
    qora::BusyState& m_busy;
    int m_listener;
};

// Stands in for a page whose area has not registered it yet: the page's title, nothing more.
class CPlaceholderPage : public CPropertyViewPage {
    Q_OBJECT
public:
    explicit CPlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

class CNICPropertyView : public CPropertyView {
    Q_OBJECT
public:
    // nt4: the NT family at major version 4 or below (no Setting page). The other areas'
    // pages come from the services' page registry.
    CNICPropertyView(qora::NicRecord& record, bool nt4, const qora::AppServices& services, QWidget* parent = nullptr);
    // Once, after creation. hasChildItems: the adapter carries VLAN items.
    void firstUpdate(bool hasChildItems);
    // The pages kept without a tab (the analysis pages).
    int hiddenPageCount() const { return m_hiddenPages; }

private:
    qora::NicRecord& m_record;
    const qora::AppServices& m_services;
    bool m_nt4;
    CPropertyViewPage* m_wakeUp = nullptr;
    int m_hiddenPages = 0;
    bool m_updated = false;
    BusyTabLock m_busyLock{*this, m_services.busy()};
};

class CVLANPropertyView : public CPropertyView {
    Q_OBJECT
public:
    CVLANPropertyView(qora::NicRecord& record, const qora::AppServices& services, QWidget* parent = nullptr);
    void firstUpdate();

private:
    bool m_updated = false;
    BusyTabLock m_busyLock;
};
