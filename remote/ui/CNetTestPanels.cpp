/*
 * Builds the network-test controls and the two panels, and acts as host to NetTestPanelsCore: the
 * core decides and this widget only draws what it is given. The choice and the Start and Stop
 * clicks go to the core. The core answers through showPanel, which shows a panel view and starts
 * or stops that side's progress and counter timers, and through setControls, which enables the
 * buttons and announces whether a test runs. Each side has its own pair of timers whose ticks go
 * back to the core, and notifications from test threads reach the core on this widget's thread
 * through post.
 */
#include "remote/ui/CNetTestPanels.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "remote/RemoteIds.h"
#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "widgets/Mnemonics.h"
#include "widgets/UiText.h"

using namespace qora;
using nettest::Side;
namespace sid = remote::sid;
namespace ctl = remote::ctl;
namespace tmr = remote::timer;

namespace {
// Index into the timer arrays: the server uses 0 and the client 1.
int slot(Side s) {
    return s == Side::Server ? 0 : 1;
}
}  // namespace

CNetTestDlg::CNetTestDlg(Side side, QWidget* parent) : QWidget(parent) {
    // The peer's details beside the counters, the progress bar under both: the panel shares
    // the Diagnostics page with the self-tests, inside a window of fixed size.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    // The server panel's tree is named for the client's information and the client panel's for the
    // server's, as each lists its peer.
    m_tree->setAccessibleName(qs(side == Side::Server ? sid::ClientInformation : sid::ServerInformation));
    auto* root = new QTreeWidgetItem(m_tree);
    // Creates a root with exactly three children, which showView writes on every view.
    for (int i = 0; i < 3; ++i) new QTreeWidgetItem(root);
    m_tree->expandAll();
    layout->addWidget(m_tree, 0, 0);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // The client's duplicates and out-of-order echoes beside its three counters: a frame that
    // came back twice or late is a fault of the path, not a success.
    for (unsigned id : nettest::counterLabels(side)) {
        // The label list ends at its first zero id; each label adds one read-only field, and
        // m_counters has room for five.
        if (!id) break;
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setAlignment(Qt::AlignRight);
        // Wide enough for ten digits plus 12 pixels, the digit count of the largest 32-bit value.
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
        form->addRow(qs(id), field);
        m_counters[static_cast<std::size_t>(m_counterCount++)] = field;
    }
    layout->addLayout(form, 0, 1, Qt::AlignTop);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QString::fromStdString(str(a11y::Progress)));
    // Limits the bar to the height of one text line.
    m_progress->setMaximumHeight(m_progress->fontMetrics().height());
    layout->addWidget(m_progress, 1, 0, 1, 2);
    // Extra width goes to the tree, while the counter column keeps its size hint.
    layout->setColumnStretch(0, 1);
}

// Only the first m_counterCount counters are written, so the view must carry at least that many
// values. The root text is a string id; the three children are plain text.
void CNetTestDlg::showView(const NetTestPanelView& v) {
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    root->setText(0, qs(v.rootText));
    for (int i = 0; i < 3; ++i)
        root->child(i)->setText(0, QString::fromStdString(v.children[static_cast<std::size_t>(i)]));
    m_progress->setValue(v.progress);
    for (int i = 0; i < m_counterCount; ++i)
        m_counters[static_cast<std::size_t>(i)]->setText(QString::number(v.counters[static_cast<std::size_t>(i)]));
}

// The core starts with no record; the record is handed over last, once the buttons, timers and
// first panel exist for anything the core shows in response.
CNetTestPanels::CNetTestPanels(NicRecord* record, QWidget* parent) : QWidget(parent), m_core(*this, nullptr) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAccessibleName(qs(sid::NetTestPanels));
    auto* row = new QHBoxLayout();
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QString::number(ctl::NetTestChoice));
    m_choice->addItem(qs(sid::ChoiceServer));
    m_choice->addItem(qs(sid::ChoiceClient));
    m_choice->setToolTip(QString::fromStdString(tooltipOf(sid::NetTestChoiceTip)));
    m_start = new QToolButton(this);
    m_start->setObjectName(QString::number(ctl::NetTestStart));
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QString::number(ctl::NetTestStop));
    row->addWidget(m_choice);
    row->addWidget(m_start);
    row->addWidget(m_stop);
    row->addStretch();
    layout->addLayout(row);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // Timers are created stopped, and updateTimers starts them when a view asks. Each lambda
    // captures its side so a tick tells the core which test it belongs to.
    for (Side s : {Side::Server, Side::Client}) {
        auto* progress = new QTimer(this);
        progress->setInterval(tmr::ProgressMs);
        connect(progress, &QTimer::timeout, this, [this, s] { m_core.onProgressTimer(s); });
        auto* counters = new QTimer(this);
        counters->setInterval(tmr::CountersMs);
        connect(counters, &QTimer::timeout, this, [this, s] { m_core.onCounterTimer(s); });
        m_progressTimers[static_cast<std::size_t>(slot(s))] = progress;
        m_counterTimers[static_cast<std::size_t>(slot(s))] = counters;
    }
    // Connected after the items were added, so the first item becoming current emitted nothing
    // here; choose(0) below sets up the server side explicitly.
    connect(m_choice, &QComboBox::currentIndexChanged, this, [this](int i) { choose(i); });
    connect(m_start, &QToolButton::clicked, this, [this] { m_core.start(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_core.stop(); });
    // No test runs yet: the choice and Start are enabled, and Stop is disabled.
    setControls(true, false);
    choose(0);
    m_core.setRecord(record);
}

CNetTestPanels::~CNetTestPanels() {
    blockSignals(true);  // the page that listens may be half gone already
    // Any testRunningChanged emitted through setControls while the core closes is swallowed by the
    // blocked signals.
    m_core.close();
}

CNetTestDlg* CNetTestPanels::panel(Side side) const {
    // The cast gives both branches of the conditional the same pointer type.
    return side == Side::Server ? static_cast<CNetTestDlg*>(m_server) : m_client;
}

void CNetTestPanels::choose(int index) {
    const Side side = index == 0 ? Side::Server : Side::Client;
    CNetTestDlg* p = panel(side);
    // Each panel is created the first time its side is chosen and stays in the stack afterwards,
    // so switching back shows the same panel with its last view.
    if (!p) {
        p = side == Side::Server ? static_cast<CNetTestDlg*>(m_server = new CNetTestServerDlg(m_stack))
                                 : (m_client = new CNetTestClientDlg(m_stack));
        p->setObjectName(
            QString::number(side == Side::Server ? remote::dlg::NetTestServer : remote::dlg::NetTestClient));
        p->setAccessibleName(qs(side == Side::Server ? sid::ChoiceServer : sid::ChoiceClient));
        m_stack->addWidget(p);
    }
    m_stack->setCurrentWidget(p);
    m_start->setText(qs(side == Side::Server ? sid::Listen : sid::Connect));
    m_start->setToolTip(qs(side == Side::Server ? sid::ListenTip : sid::ConnectTip));
    m_stop->setText(qs(side == Side::Server ? sid::StopServer : sid::StopClient));
    m_stop->setToolTip(qs(side == Side::Server ? sid::StopServerTip : sid::StopClientTip));
    mnemonics::keep(m_start);
    mnemonics::keep(m_stop);
    // The core learns the side only after the panel exists, so a view it shows at once has a panel
    // to land in.
    m_core.choose(side);
    if (isVisible()) p->tree()->setFocus();  // not while the page is being built: the tree keeps it
}

void CNetTestPanels::showPanel(Side side, const NetTestPanelView& view) {
    // The timers follow the view even for a side whose panel was never created; in that case only
    // the timers change.
    updateTimers(side, view);
    if (CNetTestDlg* p = panel(side)) p->showView(view);
}

void CNetTestPanels::updateTimers(Side side, const NetTestPanelView& view) {
    // Starts or stops a timer only when its state changes, because start() on a running QTimer
    // restarts its interval, and repeated views would keep postponing the tick.
    auto apply = [](QTimer* t, bool on) {
        if (on && !t->isActive()) t->start();
        if (!on && t->isActive()) t->stop();
    };
    apply(m_progressTimers[static_cast<std::size_t>(slot(side))], view.progressTimer);
    apply(m_counterTimers[static_cast<std::size_t>(slot(side))], view.counterTimer);
}

void CNetTestPanels::setControls(bool choiceAndStart, bool stop) {
    m_choice->setEnabled(choiceAndStart);
    m_start->setEnabled(choiceAndStart);
    m_stop->setEnabled(stop);
    // An enabled Stop button is what the signal reports as a running test.
    emit testRunningChanged(stop);
}

void CNetTestPanels::post(Side side, int code, std::uint32_t value) {
    // From a test thread: queued to this widget's thread; dropped if the widget is gone.
    QMetaObject::invokeMethod(
        this, [this, side, code, value] { m_core.onNotification(side, code, value); }, Qt::QueuedConnection);
}
