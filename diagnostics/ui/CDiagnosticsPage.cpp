/*
 * A Qt widget that serves as the host for DiagnosticsPageCore. It builds the test-row list, the
 * progress bar, the run controls and an area for the network-test panels. User actions (start,
 * stop, Continuous, the slider, Times and row checks) go to the core, and the page shows whatever
 * row text, progress, timers and control states the core pushes back. Timers are created lazily,
 * one per id, and their ticks return to the core through onTimer. Worker messages are queued so
 * the core handles them on the page's thread. The destructor tells the core first, then stops the
 * timers, then releases the cable libraries acquired in the constructor.
 */
#include "diagnostics/ui/CDiagnosticsPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diagnostics/DiagnosticsIds.h"
#include "platform/Platform.h"
#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "widgets/UiText.h"

using namespace qora;
using namespace qora::diag;

namespace {

// The object name is the decimal id, so control(id) can find any descendant by the same string,
// including the hosted network-test panels' controls.
QString idName(unsigned id) {
    return QString::number(id);
}

}  // namespace

CDiagnosticsPage::CDiagnosticsPage(NicRecord& record, bool hasChildren, const AppServices& services, QWidget* parent,
                                   RowTests tests)
    : CPropertyViewPage(qs(str(sid::PageCaption)), parent),
      m_record(record),
      m_hasChildren(hasChildren),
      m_releaseCable(services.releaseCableLibraries),
      m_core(*this, services.busy(), std::move(tests)) {
    setObjectName("CDiagnosticsPage");
    // Optional hook. It pairs with m_releaseCable in the destructor, so the libraries stay held
    // for as long as the page exists.
    if (services.acquireCableLibraries) services.acquireCableLibraries();

    m_list = new QTreeWidget(this);
    m_list->setObjectName(idName(ctl::List));
    m_list->setAccessibleName(qs(str(sid::ColumnItem)));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({qs(str(sid::ColumnItem)), qs(str(sid::ColumnStatus)), qs(str(sid::ColumnPassFail))});
    m_list->setColumnWidth(0, 180);
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(2, 80);
    m_filling = true;
    // One row per test, each starting checked. The item, status and pass/fail texts arrive later
    // from the core through setRowText.
    for (int row = 0; row < RowCount; ++row) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
    }
    m_filling = false;
    // Connected only after the rows are filled, so the initial Checked states never reach the
    // core. Later text changes to column 0 raise m_filling in setRowText.
    connect(m_list, &QTreeWidget::itemChanged, this, &CDiagnosticsPage::onItemChanged);
    m_list->installEventFilter(this);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(idName(ctl::Progress));
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(qs(str(a11y::Progress)));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(idName(ctl::Slider));
    m_slider->setPageStep(10);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setToolTip(qs(m_core.tooltip(ctl::Slider)));
    // Only the text before the first newline of the slider's string is used, so a multi-line
    // string still gives a single-line accessible name.
    m_slider->setAccessibleName(qs(str(ctl::Slider)).section('\n', 0, 0));
    m_timesLabel = new QLabel(qs(str(sid::Times)), this);
    m_timesLabel->setObjectName(idName(ctl::TimesLabel));
    m_times = new QLineEdit(this);
    m_times->setObjectName(idName(ctl::Times));
    m_times->setMaximumWidth(70);
    m_times->setAccessibleName(qs(str(sid::Times)));
    m_elapsed = new QLineEdit(this);
    m_elapsed->setObjectName(idName(ctl::Elapsed));
    m_elapsed->setReadOnly(true);
    m_elapsed->setMaximumWidth(90);
    m_elapsed->setAccessibleName(qs(str(a11y::ElapsedTime)));
    m_continuous = new QCheckBox(qs(str(sid::Continuous)), this);
    m_continuous->setObjectName(idName(ctl::Continuous));
    m_continuous->setToolTip(qs(m_core.tooltip(ctl::Continuous)));
    // No text yet: setStartButton supplies the text, icon id and tip once the core's showFor runs.
    m_start = new QPushButton(this);
    m_start->setObjectName(idName(ctl::Start));
    m_stop = new QPushButton(qs(str(sid::StopDiagnose)), this);
    m_stop->setObjectName(idName(ctl::Stop));
    m_stop->setToolTip(qs(m_core.tooltip(ctl::Stop)));

    // Compact: the page shares the fixed-size window with the network-test panel below.
    auto* runControls = new QVBoxLayout();
    runControls->addWidget(m_slider);
    auto* timesRow = new QHBoxLayout();
    timesRow->addWidget(m_timesLabel);
    timesRow->addWidget(m_times);
    timesRow->addWidget(m_elapsed);
    timesRow->addWidget(m_continuous);
    timesRow->addStretch();
    runControls->addLayout(timesRow);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_start, 1);
    buttons->addWidget(m_stop, 1);
    runControls->addLayout(buttons);

    m_netArea = new QWidget(this);
    m_netArea->setObjectName("NetworkTestArea");
    auto* netLayout = new QVBoxLayout(m_netArea);
    netLayout->setContentsMargins(0, 0, 0, 0);
    // Both the panel factory and its panel are optional. The running callback lets the panel
    // report its run state to the core. A null panel leaves the area empty.
    if (services.networkTestPanels) {
        auto running = [this](bool on) { m_core.setNetworkTestRunning(on); };
        if (QWidget* panel = services.networkTestPanels(record, m_netArea, running)) netLayout->addWidget(panel);
    }

    // Every test row visible without scrolling.
    m_list->setMinimumHeight(m_list->header()->sizeHint().height() + RowCount * m_list->sizeHintForRow(0) +
                             2 * m_list->frameWidth() + 2);
    // Capped at one text line so the list keeps its height in the fixed-size window.
    m_progress->setMaximumHeight(m_progress->fontMetrics().height());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_progress);
    m_driverTests = new QLabel(this);
    m_driverTests->setObjectName("DriverSelfTest");
    m_driverTests->setWordWrap(true);
    m_driverTests->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_driverTests->hide();
    layout->addWidget(m_driverTests);
    layout->addLayout(runControls);
    layout->addWidget(m_netArea);

    // Times is pushed before starting, because a click can come without editingFinished having
    // fired. Non-numeric text reads as 0 through toInt.
    connect(m_start, &QPushButton::clicked, this, [this] {
        m_core.onTimesEdited(m_times->text().toInt());
        m_core.onStart();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_core.onStop(); });
    connect(m_continuous, &QCheckBox::toggled, this, [this](bool on) { m_core.onContinuousToggled(on); });
    // setSlider blocks this signal, so only user moves reach the core.
    connect(m_slider, &QSlider::valueChanged, this, [this](int pos) { m_core.onSliderMoved(pos); });
    connect(m_times, &QLineEdit::editingFinished, this, [this] { m_core.onTimesEdited(m_times->text().toInt()); });

    // A run the adapter refused tested nothing: say why instead of leaving empty counts.
    m_core.onRunEnded = [](const HistoryRecord& h) {
        // Only refused runs raise the box; ordinary results stay in the rows.
        if (!h.refused.empty())
            platform().ui().messageBox(h.refused, DiagnosticsPageCore::messageCaption(), MbIcon::Exclamation,
                                       MbButtons::Ok);
    };
    // Called last, when every control the core may enable, show or fill exists.
    m_core.showFor(&m_record, m_hasChildren);
}

// The core is told first, so no new timer or job work starts. The timers are then stopped so no
// tick reaches a core that has shut down. They are children of the page and are deleted by Qt.
CDiagnosticsPage::~CDiagnosticsPage() {
    m_core.onDestroy();
    for (auto& [id, t] : m_timers) t->stop();
    if (m_releaseCable) m_releaseCable();
}

// Activation and update both re-show the same record, so the rows reflect the adapter's current
// state.
void CDiagnosticsPage::onSetActive() {
    m_core.showFor(&m_record, m_hasChildren);
}
void CDiagnosticsPage::onUpdate() {
    m_core.showFor(&m_record, m_hasChildren);
}

// Null when no descendant has that name. enableControl and showControl then do nothing.
QWidget* CDiagnosticsPage::control(unsigned id) const {
    return findChild<QWidget*>(idName(id));
}

// m_filling stops a column-0 text change from being read as a check toggle. A row out of range
// gives a null item and is ignored.
void CDiagnosticsPage::setRowText(int row, int column, const std::string& text) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
        m_filling = true;
        item->setText(column, qs(text));
        m_filling = false;
    }
}

// The same tip is set on all three columns, so hovering anywhere on the row shows it.
void CDiagnosticsPage::setRowTip(int row, const std::string& text) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        for (int column = 0; column < 3; ++column) item->setToolTip(column, qs(text));
}

// The lines are joined with newlines. The label is hidden when the driver gives none, so no empty
// space is left.
void CDiagnosticsPage::setDriverTests(const std::vector<std::string>& lines) {
    QStringList text;
    for (const auto& line : lines) text << qs(line);
    m_driverTests->setText(text.join('\n'));
    m_driverTests->setVisible(!lines.empty());
}

// An empty style sheet restores the default look.
void CDiagnosticsPage::setProgressCycling(bool cycling) {
    // The cycling look: light grey chunk on a grey track.
    m_progress->setStyleSheet(
        cycling ? "QProgressBar { background: #808080; } QProgressBar::chunk { background: #C0C0C0; }" : QString());
}

void CDiagnosticsPage::setProgressRange(int low, int high) {
    m_progress->setRange(low, high);
}
void CDiagnosticsPage::setProgressPos(int pos) {
    m_progress->setValue(pos);
}

// Wraps to the start rather than stopping. With range 0..100, step 10 and value 95, the next value
// would be 105, so it becomes 0.
void CDiagnosticsPage::stepProgress() {
    int next = m_progress->value() + m_progressStep;
    if (next > m_progress->maximum()) next = m_progress->minimum();
    m_progress->setValue(next);
}

// The reference into m_timers creates the slot on first use. The timeout connection is made only
// then, so restarting an id never adds a second connection; start() restarts the interval.
void CDiagnosticsPage::startTimer(unsigned id, unsigned ms) {
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { m_core.onTimer(id); });
    }
    t->start(static_cast<int>(ms));
}

// Unknown ids are ignored. A stopped timer is kept for reuse by startTimer.
void CDiagnosticsPage::killTimer(unsigned id) {
    if (auto it = m_timers.find(id); it != m_timers.end()) it->second->stop();
}

// The icon id is kept as the dynamic property iconId, not as an icon on the button.
void CDiagnosticsPage::setStartButton(unsigned iconId, const std::string& text) {
    m_start->setProperty("iconId", iconId);
    m_start->setText(qs(text));
    // While running the button's tip says what it is doing.
    m_start->setToolTip(qs(iconId == icon::Running ? str(sid::Processing) : tooltipOf(sid::StartTip)));
}

void CDiagnosticsPage::enableControl(unsigned id, bool enabled) {
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void CDiagnosticsPage::showControl(unsigned id, bool shown) {
    if (QWidget* w = control(id)) w->setVisible(shown);
    // NetTestChoice also hides or shows the whole network-test area, not just that control.
    if (id == unsigned(ctl::NetTestChoice)) m_netArea->setVisible(shown);
}

void CDiagnosticsPage::setSlider(int low, int high, int tickFrequency, int pos) {
    const QSignalBlocker block(m_slider);
    m_slider->setRange(low, high);
    m_slider->setTickInterval(tickFrequency);
    m_slider->setValue(pos);
}

void CDiagnosticsPage::setTimesText(int times) {
    m_times->setText(QString::number(times));
}
void CDiagnosticsPage::setElapsedText(const std::string& text) {
    m_elapsed->setText(qs(text));
}

// The frame follows the busy flag (tree, lists, the adapter menu); nothing more to do here.
void CDiagnosticsPage::lockFrame(bool) {}

// Called on the worker thread. The message id is not used; only code and value reach the core, on
// the page's thread.
void CDiagnosticsPage::postJobMessage(UINT, WPARAM code, LPARAM value) {
    // Queued to this page's thread; dropped by Qt if the page is gone by then.
    QMetaObject::invokeMethod(
        this, [this, code, value] { m_core.onJobMessage(code, value); }, Qt::QueuedConnection);
}

// Ignores the page's own fills and changes to other columns. The row index is the item's top-level
// position.
void CDiagnosticsPage::onItemChanged(QTreeWidgetItem* item, int column) {
    if (m_filling || column != 0) return;
    m_core.setRowChecked(m_list->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
}

// Returning true consumes the key, so the tree does not also toggle its current item. Each
// setCheckState fires itemChanged, which goes through onItemChanged to the core row by row.
bool CDiagnosticsPage::eventFilter(QObject* watched, QEvent* event) {
    // Space toggles every selected row.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        for (QTreeWidgetItem* item : m_list->selectedItems())
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return true;
    }
    return CPropertyViewPage::eventFilter(watched, event);
}
