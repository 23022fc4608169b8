#pragma once
// The Statistics page: header with the driver's name and version, and three tab lists
// created on first selection, wired to the page logic (info/StatisticsPage).

#include <array>

#include "adapter/NicRecord.h"
#include "info/StatisticsPage.h"
#include "info/ui/UiTimers.h"
#include "widgets/CPropertyViewPage.h"

class CElidedLabel;
class QTabWidget;
class QTreeWidget;

class CNICPageStatistics : public CPropertyViewPage, public qora::info::IStatisticsHost {
    Q_OBJECT
public:
    CNICPageStatistics(qora::NicRecord& record, QWidget* parent = nullptr);

    void onSetActive() override;
    bool onKillActive() override;
    void onUpdate() override;

    qora::info::StatisticsPage& logic() { return m_logic; }
    QTabWidget* tabs() const { return m_tabs; }
    QTreeWidget* list(qora::info::Tab tab) const { return m_lists[static_cast<int>(tab)]; }
    bool timerRunning(unsigned id) const { return m_timers.active(id); }
    QString driverNameText() const;
    QString driverVersionText() const;

    // IStatisticsHost
    void headerChanged() override;
    void createList(qora::info::Tab tab) override;
    void showList(qora::info::Tab tab, bool shown) override;
    void rowsChanged(qora::info::Tab tab) override;
    void startTimer(unsigned id, unsigned ms) override;
    void killTimer(unsigned id) override;
    bool isCurrentPage() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    qora::NicRecord& m_record;
    qora::info::StatisticsPage m_logic;
    qora::infoui::PageTimers m_timers;
    CElidedLabel* m_name;
    CElidedLabel* m_driverName;
    CElidedLabel* m_driverVersion;
    QTabWidget* m_tabs;
    std::array<QTreeWidget*, qora::info::TabCount> m_lists{};
    bool m_tabsInserted = false;
    bool m_syncing = false;  // the logic moves the tab: not a user's selection
};
