#pragma once
// The network-test controls of the Diagnostics page: the server/client choice, Listen or
// Connect and Stop, and the two panels (CNetTestServerDlg, CNetTestClientDlg). Thin: the
// logic is NetTestPanelsCore; the test threads' notifications arrive as queued calls.

#include <QWidget>
#include <array>

#include "remote/NetTestPanelsCore.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace qora {
struct NicRecord;
}

// One panel: a tree with the peer's details, a progress bar and the counters.
class CNetTestDlg : public QWidget {
    Q_OBJECT
public:
    CNetTestDlg(qora::nettest::Side side, QWidget* parent);
    void showView(const qora::NetTestPanelView& view);
    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* counter(int i) const { return m_counters[static_cast<std::size_t>(i)]; }

private:
    QTreeWidget* m_tree = nullptr;
    QProgressBar* m_progress = nullptr;
    std::array<QLineEdit*, 5> m_counters{};
    int m_counterCount = 0;
};

class CNetTestServerDlg : public CNetTestDlg {
    Q_OBJECT
public:
    explicit CNetTestServerDlg(QWidget* parent) : CNetTestDlg(qora::nettest::Side::Server, parent) {}
};

class CNetTestClientDlg : public CNetTestDlg {
    Q_OBJECT
public:
    explicit CNetTestClientDlg(QWidget* parent) : CNetTestDlg(qora::nettest::Side::Client, parent) {}
};

class CNetTestPanels : public QWidget, private qora::INetTestPanelsHost {
    Q_OBJECT
public:
    explicit CNetTestPanels(qora::NicRecord* record, QWidget* parent = nullptr);
    ~CNetTestPanels() override;

    // The page shows another adapter.
    void setRecord(qora::NicRecord* record) { m_core.setRecord(record); }
    qora::NetTestPanelsCore& core() { return m_core; }
    QComboBox* choice() const { return m_choice; }
    QToolButton* startButton() const { return m_start; }
    QToolButton* stopButton() const { return m_stop; }
    CNetTestDlg* panel(qora::nettest::Side side) const;

signals:
    // A test started (Listen / Connect) or ended: the page's other test controls follow.
    void testRunningChanged(bool running);

private:
    void showPanel(qora::nettest::Side side, const qora::NetTestPanelView& view) override;
    void setControls(bool choiceAndStart, bool stop) override;
    void post(qora::nettest::Side side, int code, std::uint32_t value) override;
    void choose(int index);
    void updateTimers(qora::nettest::Side side, const qora::NetTestPanelView& view);

    QComboBox* m_choice = nullptr;
    QToolButton* m_start = nullptr;
    QToolButton* m_stop = nullptr;
    QStackedWidget* m_stack = nullptr;
    CNetTestServerDlg* m_server = nullptr;  // created on first use
    CNetTestClientDlg* m_client = nullptr;
    std::array<QTimer*, 2> m_progressTimers{}, m_counterTimers{};
    qora::NetTestPanelsCore m_core;  // last: its teardown runs before the widgets go
};
