#pragma once
// The Diagnostics page's behaviour, free of any toolkit: the four rows and their checks,
// Times / Continuous and the slider, starting and stopping the worker, the worker's
// messages, progress, timers, the per-adapter counts and the interface lock. The widget
// (or qoractl) implements the host and hands over clicks, timer ticks and the worker's
// messages on its own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "diagnostics/DiagHistory.h"
#include "diagnostics/DiagnosticsJob.h"
#include "diagnostics/DiagnosticsResults.h"
#include "shell/BusyState.h"

namespace qora::diag {

class IDiagnosticsPageHost {
public:
    virtual ~IDiagnosticsPageHost() = default;
    // column 1: status ("Processing ..." or empty); column 2: "pass / fail".
    virtual void setRowText(int row, int column, const std::string& text) = 0;
    // Why a row is not run (its status and counts cells); empty clears it.
    virtual void setRowTip(int /*row*/, const std::string& /*text*/) {}
    // The driver's own self-test of the last run, every test of it (heading first); empty
    // when the driver has none.
    virtual void setDriverTests(const std::vector<std::string>& /*lines*/) {}
    virtual void setProgressCycling(bool cycling) = 0;
    virtual void setProgressRange(int low, int high) = 0;
    virtual void setProgressPos(int pos) = 0;
    virtual void setProgressStep(int step) = 0;
    virtual void stepProgress() = 0;  // wraps at the end of the range
    virtual void startTimer(unsigned id, unsigned ms) = 0;
    virtual void killTimer(unsigned id) = 0;
    virtual void setStartButton(unsigned iconId, const std::string& text) = 0;
    virtual void enableControl(unsigned id, bool enabled) = 0;
    virtual void showControl(unsigned id, bool shown) = 0;
    virtual void setSlider(int low, int high, int tickFrequency, int pos) = 0;
    virtual void setTimesText(int times) = 0;
    virtual void setElapsedText(const std::string& text) = 0;
    // The frame's tree and other views (the busy flag does the menu and the tabs).
    virtual void lockFrame(bool locked) = 0;
    // Where the worker posts to (must queue for the host's thread).
    virtual IJobOwner& jobOwner() = 0;
};

class DiagnosticsPageCore {
public:
    static constexpr int DefaultTimes = 5;
    static constexpr int MaxTimes = 100000;

    // busy: the program's busy flag, set while a run is in progress.
    DiagnosticsPageCore(IDiagnosticsPageHost& host, BusyState& busy, RowTests tests = hardwareRowTests());
    // A page without a program around it (the command line) keeps a busy flag of its own.
    explicit DiagnosticsPageCore(IDiagnosticsPageHost& host, RowTests tests = hardwareRowTests());
    ~DiagnosticsPageCore();  // as onDestroy

    // The page is shown for an item (each time). hasChildren: an adapter with VLANs under it.
    void showFor(NicRecord* record, bool hasChildren);

    // Start button. confirm: ask the user first (qoractl does not). Returns true when a run
    // began; while running it acts as Stop and returns false.
    bool onStart(bool confirm = true);
    void onStop();
    // The network test on this page started or ended: while it runs the self-tests cannot
    // start (they would take the adapter out of service under it).
    void setNetworkTestRunning(bool running);
    void onContinuousToggled(bool on);
    void onSliderMoved(int pos);
    void onTimesEdited(int value);
    void setRowChecked(int row, bool checked);
    void toggleRow(int row) { setRowChecked(row, !rowChecked(row)); }
    // A message from the worker (on the host's thread).
    void onJobMessage(WPARAM code, LPARAM value);
    void onTimer(unsigned id);
    // Page destroyed: stop, wait up to 15 s for the worker, timers off.
    void onDestroy();

    std::string tooltip(unsigned control) const;

    bool rowChecked(int row) const { return (m_checked >> row) & 1u; }
    std::uint32_t itemMask() const { return m_checked; }
    bool running() const { return m_running; }
    bool continuous() const { return m_continuous; }
    int times() const { return m_times; }
    float elapsed() const { return m_elapsed; }
    int pass(int row) const { return m_pass[row]; }
    int fail(int row) const { return m_fail[row]; }
    int currentRow() const { return m_currentRow; }
    int sliderMax() const { return m_sliderMax; }
    int sliderTick() const { return m_sliderTick; }
    // Status of Begin diagnostics in the current or last run (0 = entered).
    std::uint32_t beginStatus() const { return m_beginStatus; }
    // Why the adapter refused the current or last run (it then tests nothing); empty when it ran.
    const std::string& refusal() const { return m_refusal; }
    static std::string refusalText(std::uint32_t beginStatus);
    // Why the adapter could not run a row in the current or last run (a RowUnsupported
    // reason, 0 when it ran), and that reason in words.
    int unsupported(int row) const { return m_unsupported[row]; }
    std::string unsupportedText(int row) const;
    // The caption of the page's message boxes.
    static std::string messageCaption();
    // The worker has ended (17 or 18 handled).
    bool runEnded() const { return m_runEnded; }
    CDiagnosticsJob& job() { return *m_job; }

    // Told when a run's history record could not be written or the file was damaged.
    std::function<void(const std::string&)> onHistoryMessage;
    // Told after 17 or 18 (qoractl ends its loop on it); a refused run carries its reason.
    std::function<void(const HistoryRecord&)> onRunEnded;

    static std::string countsText(int pass, int fail);

private:
    void beginRun();
    void lockInterface(bool on);
    void refreshControls();
    void clearStatusColumn();
    void copyToRecord(bool withElapsed);
    void endRun(WPARAM code);
    void showDriverTests();

    IDiagnosticsPageHost& m_host;
    BusyState m_ownBusy;
    BusyState& m_busy;
    std::unique_ptr<CDiagnosticsJob> m_job;
    DiagnosticsParams m_params;  // lives as long as the page; only read by the worker meanwhile
    NicRecord* m_record = nullptr;
    bool m_built = false;
    std::uint32_t m_checked = AllRowsMask;
    bool m_continuous = false;
    int m_times = DefaultTimes;
    float m_elapsed = 0;
    bool m_running = false;
    bool m_closing = false;
    bool m_locked = false;
    bool m_netTestRunning = false;
    bool m_runEnded = true;
    int m_currentRow = -1;
    std::int32_t m_pass[5] = {};
    std::int32_t m_fail[5] = {};
    int m_sliderMax = 100, m_sliderTick = 10;
    std::uint32_t m_beginStatus = 0;
    bool m_entered = false;  // Begin diagnostics took the adapter into diagnostics
    int m_unsupported[RowCount] = {};
    std::string m_refusal;
    DiagnosticsResults m_preRun;   // the record's results before the run, kept if it is refused
    bool m_runContinuous = false;  // of the run in progress
    std::uint32_t m_runMask = 0;
};

}  // namespace qora::diag
