#pragma once
// The Diagnostics page: four test rows, Times / Continuous, Start and Stop, progress and
// elapsed time. A thin widget over DiagnosticsPageCore: it hands over clicks, timer ticks
// and the worker's posted messages, and shows what the core says. The network test's
// panel sits in a place of its own below the diagnostic controls.

#include <QString>
#include <functional>
#include <map>

#include "adapter/NicRecord.h"
#include "diagnostics/DiagnosticsPageCore.h"
#include "shell/ui/AppServices.h"
#include "widgets/CPropertyViewPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class CDiagnosticsPage : public CPropertyViewPage,
                         private qora::diag::IDiagnosticsPageHost,
                         private qora::diag::IJobOwner {
    Q_OBJECT
public:
    // services: the network test's panels hosted below the diagnostic controls (their start,
    // stop and peer-list controls carry ctl::NetTestStart, NetTestStop and NetTestChoice as
    // object names, so this page can enable and disable them) and the reference on the
    // cable-diagnostics libraries the page holds for its lifetime.
    CDiagnosticsPage(qora::NicRecord& record, bool hasChildren, const qora::AppServices& services,
                     QWidget* parent = nullptr, qora::diag::RowTests tests = qora::diag::hardwareRowTests());
    ~CDiagnosticsPage() override;

    void onSetActive() override;
    void onUpdate() override;

    qora::diag::DiagnosticsPageCore& core() { return m_core; }
    QWidget* control(unsigned id) const;
    QWidget* networkTestArea() const { return m_netArea; }
    QTreeWidget* list() const { return m_list; }

private:
    // IDiagnosticsPageHost
    void setRowText(int row, int column, const std::string& text) override;
    void setRowTip(int row, const std::string& text) override;
    void setDriverTests(const std::vector<std::string>& lines) override;
    void setProgressCycling(bool cycling) override;
    void setProgressRange(int low, int high) override;
    void setProgressPos(int pos) override;
    void setProgressStep(int step) override { m_progressStep = step; }
    void stepProgress() override;
    void startTimer(unsigned id, unsigned ms) override;
    void killTimer(unsigned id) override;
    void setStartButton(unsigned iconId, const std::string& text) override;
    void enableControl(unsigned id, bool enabled) override;
    void showControl(unsigned id, bool shown) override;
    void setSlider(int low, int high, int tickFrequency, int pos) override;
    void setTimesText(int times) override;
    void setElapsedText(const std::string& text) override;
    void lockFrame(bool locked) override;
    qora::diag::IJobOwner& jobOwner() override { return *this; }
    // IJobOwner (worker thread)
    void postJobMessage(qora::UINT message, qora::WPARAM code, qora::LPARAM value) override;

    void onItemChanged(QTreeWidgetItem* item, int column);
    // Each row's tooltip says why it reads as it does: not run (and why), passed, failed.
    QString rowReason(int row) const;
    void explainRows();
    bool eventFilter(QObject* watched, QEvent* event) override;

    qora::NicRecord& m_record;
    bool m_hasChildren;
    QTreeWidget* m_list = nullptr;
    QProgressBar* m_progress = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_times = nullptr;
    QLabel* m_timesLabel = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QLabel* m_driverTests = nullptr;  // the driver's own self-test, when it has one
    QLineEdit* m_elapsed = nullptr;
    QCheckBox* m_continuous = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QWidget* m_netArea = nullptr;
    std::function<void()> m_releaseCable;
    int m_progressStep = 1;
    std::map<unsigned, QTimer*> m_timers;
    bool m_filling = false;                   // rows being filled: check changes are ours
    QString m_coreTip[qora::diag::RowCount];  // the core's reason a row cannot run
    bool m_runSeen = false;                   // a run started on this page (zero counts are its own)
    qora::diag::DiagnosticsPageCore m_core;   // last: it goes first and stops the worker
};
