/*
 * Builds the Qt widgets of the Link Analysis and Cable Analysis pages around `LinkAnalysisCore`
 * and `CableAnalysisCore` and registers both pages with the application. Each page constructs its
 * core with itself as host; buttons and edits call straight into the core, and `pageChanged`
 * copies the core's state into the widgets. A process-wide map keyed by the adapter's `NicRecord`
 * lets the two pages of one adapter find each other, so each core gets the other as peer, and the
 * destructors undo that link. The first paint of each page queues the core's `onPaint` on a zero
 * timer, outside the paint itself.
 */
#include "cable/ui/CablePages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "cable/AnalysisMode.h"
#include "cable/AnalysisSummary.h"
#include "cable/CableIds.h"
#include "cable/CableLibraries.h"
#include "cable/ui/LossChart.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/InternalOptions.h"
#include "shell/ui/AppServices.h"
#include "widgets/UiText.h"

using namespace qora;
using namespace qora::cable;

namespace {

// A control's object name: its kind and its dialog control number ("list1003"), which tests
// and the accessibility walk find it by.
QString controlName(const char* kind, unsigned id) {
    // For example, kind "list" and id 1003 give "list1003".
    return QString::fromLatin1(kind) + QString::number(id);
}

// A COLORREF keeps red in the low byte, then green, then blue. For example, 0xA56E3A gives red
// 0x3A, green 0x6E and blue 0xA5.
QColor fromColorRef(std::uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The two pages of one adapter find each other here, so each Summary can run the other's analyses.
struct PagePair {
    // `QPointer` turns null when its page is deleted, so a page already destroyed reads as absent
    // instead of dangling.
    QPointer<CNICPageCableLink> link;
    QPointer<CCableAnalysisPage> cable;
};
// Function-local static, shared by all adapters; an entry lives from the first page's registration
// until both of its pages are gone.
std::map<const NicRecord*, PagePair>& pagePairs() {
    static std::map<const NicRecord*, PagePair> pairs;
    return pairs;
}

// `operator[]` creates the entry if needed. Peers are set only once both pages exist, so the first
// page's core keeps a null peer until its partner is built.
void connectPair(const NicRecord* record) {
    PagePair& p = pagePairs()[record];
    if (p.link && p.cable) {
        p.link->core().setPeer(&p.cable->core());
        p.cable->core().setPeer(&p.link->core());
    }
}

// The wire-map panel: channels A-D with their pins on the local and remote side.
class WireMapPanel : public QWidget {
public:
    // Keeps a reference to the core's state and reads it at each paint, so the panel always draws
    // the latest wire map without copying it.
    explicit WireMapPanel(const LinkPageState& state, QWidget* parent) : QWidget(parent), m_state(state) {
        setMinimumSize(260, 170);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fromColorRef(0xA56E3A));
        // Slot order top to bottom. Channel labels sit at slots 2ch+1 and 2ch+2, so pins 1 and 2
        // line up with A, 3 and 6 with B, 4 and 5 with C, and 7 and 8 with D.
        static const char* slotPins[8] = {"1", "2", "3", "6", "4", "5", "7", "8"};
        // A 5-pixel margin at top and bottom, and the rest split into eight rows. At height 170,
        // rowH is 20, slotY(1) is 15 and slotY(8) is 155.
        const int rowH = (height() - 10) / 8;
        const int leftX = 40, rightX = width() - 40;
        auto slotY = [&](int slot) { return 5 + (slot - 1) * rowH + rowH / 2; };
        p.setPen(Qt::white);
        for (int ch = 0; ch < 4; ++ch) {
            // Centres each channel label between its two slots. Channel A at height 170 gets y =
            // 15 + 10 = 25, midway between slots 1 (15) and 2 (35).
            const int y = slotY(2 * ch + 1) + rowH / 2;
            p.drawText(QPoint(4, y + 4), qs(ids::kChannelA + ch));
            p.drawText(QPoint(width() - 14, y + 4), qs(ids::kChannelA + ch));
        }
        for (int slot = 1; slot <= 8; ++slot) {
            p.drawText(QPoint(leftX - 16, slotY(slot) + 4), slotPins[slot - 1]);
            p.drawText(QPoint(rightX + 8, slotY(slot) + 4), slotPins[slot - 1]);
        }
        // Until a link analysis has started, only the fixed labels are drawn and the zeroed wire
        // arrays are ignored.
        if (!m_state.wireMapStarted) return;
        for (int i = 0; i < 8; ++i) {
            const int from = wireSlotOfPin(m_state.wireLocal[i]), to = wireSlotOfPin(m_state.wireRemote[i]);
            // A pin with no slot (`wireSlotOfPin` gives 0) at either end drops that wire, so
            // zeroed or unknown entries draw nothing.
            if (!from || !to) continue;
            // The colour comes from the local slot, so a crossed wire keeps the colour of the pin
            // it starts from.
            p.setPen(QPen(fromColorRef(wireColourOfSlot(from)), 1));
            p.drawLine(leftX, slotY(from), rightX, slotY(to));
        }
    }

private:
    const LinkPageState& m_state;
};

class LossChartWidget : public QWidget {
public:
    explicit LossChartWidget(const CableAnalysisCore& core, QWidget* parent) : QWidget(parent), m_core(core) {
        setMinimumSize(420, 260);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const CablePageState& s = m_core.state();
        const ChartAxes axes = chartAxesOf(s.kind);
        // A cleared chart still draws its axes, with no curves and no worst-point mark.
        if (s.chartCleared) {
            paintLossChart(p, rect(), axes, {}, {});
            return;
        }
        // Draws only the curves and worst mark of the kind and pair currently selected in the
        // state.
        paintLossChart(p, rect(), axes, kindLines(s, s.kind, s.pair), kindWorstMark(s, s.kind, s.pair));
    }

private:
    const CableAnalysisCore& m_core;
};

// Widths are applied to as many columns as `widths` lists; a hidden header still keeps the column
// count of `headers`.
QTreeWidget* makeList(const QStringList& headers, const std::vector<int>& widths, bool headerShown) {
    auto* list = new QTreeWidget;
    list->setColumnCount(headers.size());
    list->setHeaderLabels(headers);
    list->setHeaderHidden(!headerShown);
    list->setRootIsDecorated(false);
    for (std::size_t i = 0; i < widths.size(); ++i) list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

}  // namespace

namespace qora {

// Registers the creators of both pages, the rule that decides whether they are shown, and the
// acquire/release hooks. Both hooks act on the one process-wide `CableLibraries`.
void installCablePages(AppServices& services) {
    services.pages.setCreator(PageSlot::LinkAnalysis, [](NicRecord& r, QWidget* parent) -> CPropertyViewPage* {
        return new CNICPageCableLink(r, parent);
    });
    services.pages.setCreator(PageSlot::CableAnalysis, [](NicRecord& r, QWidget* parent) -> CPropertyViewPage* {
        return new CCableAnalysisPage(r, parent);
    });
    // Beyond the original layout: an Internal Setting option shows both pages as tabs of a
    // gigabit copper adapter's view (the view is built for the current adapter).
    for (PageSlot slot : {PageSlot::LinkAnalysis, PageSlot::CableAnalysis})
        services.pages.setShownRule(slot, [](const NicRecord& r) {
            // All three must hold: the internal option is on, the record is an adapter, and
            // `gigabitCapable` reports true.
            return InternalOptions::showAnalysisPages() && r.kind == NicRecord::KindAdapter && cable::gigabitCapable();
        });
    services.acquireCableLibraries = [] { cable::CableLibraries::process().acquire(); };
    services.releaseCableLibraries = [] { cable::CableLibraries::process().release(); };
}

}  // namespace qora

CAnalysisPageBase::CAnalysisPageBase(const QString& title, QWidget* parent) : CPropertyViewPage(title, parent) {}

// Closes a wait box still open, so it does not outlive the page.
CAnalysisPageBase::~CAnalysisPageBase() {
    closeWaitBox();
}

void CAnalysisPageBase::message(const std::string& text, MbIcon icon) {
    platform().ui().messageBox(text, title().toStdString(), icon, MbButtons::Ok);
}

// A box already open only gets its text replaced, so successive steps share one window instead of
// stacking boxes.
void CAnalysisPageBase::openWaitBox(const std::string& text) {
    if (m_wait) {
        m_wait->setText(text);
    } else {
        ProgressOptions o;
        o.title = title().toStdString();
        o.text = text;
        o.height = 60;
        m_wait = platform().ui().progress(o);
    }
    // The analysis runs on this thread: let the box show its text before the next request.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// `m_wait` is reset after closing, so a second call, including the one from the destructor, does
// nothing.
void CAnalysisPageBase::closeWaitBox() {
    if (!m_wait) return;
    m_wait->close();
    m_wait.reset();
}

// Modal: returns only after the dialog is closed, and the dialog reads its values when it is
// built.
void CAnalysisPageBase::showSummary() {
    CAnalysisSummaryDlg dlg(this);
    dlg.exec();
}

CNICPageCableLink::CNICPageCableLink(NicRecord& record, QWidget* parent)
    : CAnalysisPageBase(qs(ids::kLinkAnalysis), parent), m_record(record), m_core(record, *this) {
    setObjectName("CNICPageCableLink");
    auto* grid = new QGridLayout(this);

    auto* quality = new QGroupBox(qs(ids::kGroupQualityText));
    auto* lamps = new QHBoxLayout(quality);
    // Same order as the `lit` colours in `pageChanged`: Good green, Normal yellow, Poor red.
    const unsigned lampText[3] = {ids::kGood, ids::kNormal, ids::kPoor};
    for (int i = 0; i < 3; ++i) {
        m_lamps[i] = new QLabel;
        m_lamps[i]->setFixedSize(16, 16);
        lamps->addWidget(m_lamps[i]);
        lamps->addWidget(new QLabel(qs(lampText[i])));
        lamps->addSpacing(12);
    }
    lamps->addStretch();
    grid->addWidget(quality, 0, 0);

    auto* phy = new QGroupBox(qs(ids::kGroupPhyText));
    auto* phyLayout = new QVBoxLayout(phy);
    m_quality = makeList({"", ""}, {200, 215}, false);
    m_quality->setObjectName(controlName("list", ids::kQualityList));
    for (unsigned id : {ids::kRowBitErrorRate, ids::kRowFrameLossRate, ids::kRowFreqOffset, ids::kRowMdi})
        new QTreeWidgetItem(m_quality, {qs(id), ""});
    phyLayout->addWidget(m_quality);
    grid->addWidget(phy, 1, 0);

    auto* cableBox = new QGroupBox(qs(ids::kGroupCableText));
    auto* cableLayout = new QGridLayout(cableBox);
    m_channels =
        makeList({qs(ids::kColChannel), qs(ids::kColCableLength), qs(ids::kColSnrMargin), qs(ids::kColDelaySkew)},
                 {60, 120, 120, 100}, true);
    m_channels->setObjectName(controlName("list", ids::kChannelList));
    // Channel labels come from `kChannelA + ch`, which relies on the four channel string ids being
    // consecutive.
    for (int ch = 0; ch < 4; ++ch) new QTreeWidgetItem(m_channels, {qs(ids::kChannelA + ch), "", "", ""});
    cableLayout->addWidget(m_channels, 0, 0, 1, 4);
    cableLayout->addWidget(new QLabel(qs(ids::kBytesPerFrame)), 1, 0);
    m_bytesPerFrame = new QLineEdit(qs(m_core.state().bytesPerFrame));
    m_bytesPerFrame->setObjectName(controlName("edit", ids::kEditBytesPerFrame));
    m_bytesPerFrame->setMaxLength(7);
    // Digits only, up to seven; an empty field passes the validator, and the core receives the
    // text as typed.
    m_bytesPerFrame->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}"), m_bytesPerFrame));
    cableLayout->addWidget(m_bytesPerFrame, 1, 1);
    cableLayout->addWidget(new QLabel(qs(ids::kEstimatedLength)), 1, 2);
    m_estimated = new QLineEdit;
    m_estimated->setObjectName(controlName("edit", ids::kEditEstimated));
    m_estimated->setReadOnly(true);
    cableLayout->addWidget(m_estimated, 1, 3);
    grid->addWidget(cableBox, 0, 1, 2, 1);

    auto* wire = new QWidget;
    auto* wireLayout = new QGridLayout(wire);
    wireLayout->addWidget(new QLabel(qs(ids::kLocal)), 0, 0);
    wireLayout->addWidget(new QLabel(qs(ids::kRemote)), 0, 1, Qt::AlignRight);
    // The panel reads the core's state directly, so `pageChanged` only has to ask it to repaint.
    m_wireMap = new WireMapPanel(m_core.state(), wire);
    wireLayout->addWidget(m_wireMap, 1, 0, 1, 2);
    grid->addWidget(wire, 2, 0);

    auto* buttons = new QHBoxLayout;
    auto* refresh = new QPushButton(qs(ids::kRefresh));
    refresh->setObjectName(controlName("button", ids::kBtnRefresh));
    auto* summary = new QPushButton(qs(ids::kSummary));
    summary->setObjectName(controlName("button", ids::kBtnSummary));
    buttons->addStretch();
    buttons->addWidget(refresh);
    buttons->addWidget(summary);
    grid->addLayout(buttons, 2, 1, Qt::AlignBottom);

    connect(refresh, &QPushButton::clicked, this, [this] { m_core.refresh(); });
    connect(summary, &QPushButton::clicked, this, [this] { m_core.summary(); });
    // `editingFinished` fires on Enter or on losing focus, and only while the validator accepts
    // the text.
    connect(m_bytesPerFrame, &QLineEdit::editingFinished, this,
            [this] { m_core.onBytesPerFrameChanged(m_bytesPerFrame->text().toStdString()); });

    // Register first, then pair, so `connectPair` sees this page whether or not the Cable Analysis
    // page already exists.
    pagePairs()[&m_record].link = this;
    connectPair(&m_record);
    // Fills the widgets once from the core's initial state before any analysis has run.
    pageChanged();
}

// Detaches this core from the partner's core before the page goes, and erases the map entry once
// neither page is left.
CNICPageCableLink::~CNICPageCableLink() {
    PagePair& p = pagePairs()[&m_record];
    if (p.cable) p.cable->core().setPeer(nullptr);
    p.link = nullptr;
    if (!p.cable) pagePairs().erase(&m_record);
}

void CNICPageCableLink::pageChanged() {
    const LinkPageState& s = m_core.state();
    static const Qt::GlobalColor lit[3] = {Qt::green, Qt::yellow, Qt::red};
    for (int i = 0; i < 3; ++i) {
        // `Lamp` counts None, Good, Normal, Poor from 0, so lamp i is lit when the state's lamp is
        // i + 1, and None lights none.
        const bool on = static_cast<int>(s.lamp) == i + 1;
        m_lamps[i]->setStyleSheet(QString("background:%1;border-radius:8px;border:1px solid #555;")
                                      .arg(QColor(on ? lit[i] : Qt::darkGray).name()));
    }
    for (int r = 0; r < 4; ++r) m_quality->topLevelItem(r)->setText(1, qs(s.quality[r]));
    // Headers are rebuilt on every refresh because the state can switch columns 1 and 2 between
    // measurement and termination titles.
    const auto headers = channelHeaderIds(s);
    QStringList labels;
    for (unsigned id : headers) labels << qs(id);
    m_channels->setHeaderLabels(labels);
    for (int r = 0; r < 4; ++r) {
        QTreeWidgetItem* item = m_channels->topLevelItem(r);
        for (int c = 1; c <= 3; ++c) {
            item->setText(c, qs(s.channel[r][c - 1]));
            // `c` runs 1 to 3, the range `channelCellColour` takes; column 0, the channel label,
            // keeps its default background.
            item->setBackground(c, fromColorRef(channelCellColour(s, r, c)));
        }
    }
    m_estimated->setText(qs(s.estimated));
    // Rewriting identical text would move the cursor in an edit the user may be in, so only a
    // differing value is written.
    if (m_bytesPerFrame->text() != qs(s.bytesPerFrame)) m_bytesPerFrame->setText(qs(s.bytesPerFrame));
    m_wireMap->update();
}

void CNICPageCableLink::focusBytesPerFrame() {
    m_bytesPerFrame->setFocus();
}

void CNICPageCableLink::paintEvent(QPaintEvent* e) {
    CAnalysisPageBase::paintEvent(e);
    // The flag makes the analysis start on the first paint only; later repaints just draw.
    if (m_firstPaintQueued) return;
    m_firstPaintQueued = true;
    // Not from inside the paint: the analysis opens boxes of its own.
    QTimer::singleShot(0, this, [this] { m_core.onPaint(); });
}

CCableAnalysisPage::CCableAnalysisPage(NicRecord& record, QWidget* parent)
    : CAnalysisPageBase(qs(ids::kCableAnalysis), parent), m_record(record), m_core(record, *this) {
    setObjectName("CCableAnalysisPage");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_kind = new QComboBox;
    m_kind->setObjectName(controlName("combo", ids::kComboKind));
    // The kind combo is filled once; only the pair combo changes with the kind.
    for (int k = 0; k < kKinds; ++k) m_kind->addItem(qs(kindNameId(k)));
    m_pair = new QComboBox;
    m_pair->setObjectName(controlName("combo", ids::kComboPair));
    auto* refresh = new QPushButton(qs(ids::kRefresh));
    refresh->setObjectName(controlName("button", ids::kBtnLossRefresh));
    auto* summary = new QPushButton(qs(ids::kSummary));
    summary->setObjectName(controlName("button", ids::kBtnSummary));
    top->addWidget(m_kind);
    top->addWidget(m_pair);
    top->addStretch();
    top->addWidget(refresh);
    top->addWidget(summary);
    layout->addLayout(top);
    m_list = makeList(
        {qs(ids::kColPair), qs(ids::kColFrequency), qs(ids::kColLoss), qs(ids::kColMargin), qs(ids::kColCompliant)},
        {55 + 30, 100 + 20, 80, 80, 90 + 20}, true);
    m_list->setObjectName(controlName("list", ids::kLossList));
    // A single result row, so the list is kept short and the chart gets the space.
    m_list->setMaximumHeight(60);
    new QTreeWidgetItem(m_list, {"", "", "", "", ""});
    layout->addWidget(m_list);
    m_status = new QLabel;
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_chart = new LossChartWidget(m_core, this);
    layout->addWidget(m_chart, 1);

    // `m_filling` is set while `pageChanged` moves the combos itself; without it, those moves
    // would call back into `selectKind` and `selectPair`.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int k) {
        if (!m_filling) m_core.selectKind(k);
    });
    connect(m_pair, &QComboBox::currentIndexChanged, this, [this](int p) {
        // `m_pair->clear()` reports index -1, which must not reach the core.
        if (!m_filling && p >= 0) m_core.selectPair(p);
    });
    connect(refresh, &QPushButton::clicked, this, [this] { m_core.refresh(); });
    connect(summary, &QPushButton::clicked, this, [this] { m_core.summary(); });

    // Same registration as the Link Analysis page, from the other side of the pair.
    pagePairs()[&m_record].cable = this;
    connectPair(&m_record);
    pageChanged();
}

// Mirrors the Link Analysis destructor: unlink the partner's peer, clear this slot, and erase the
// entry once both are gone.
CCableAnalysisPage::~CCableAnalysisPage() {
    PagePair& p = pagePairs()[&m_record];
    if (p.link) p.link->core().setPeer(nullptr);
    p.cable = nullptr;
    if (!p.link) pagePairs().erase(&m_record);
}

void CCableAnalysisPage::pageChanged() {
    const CablePageState& s = m_core.state();
    m_filling = true;
    if (m_kind->currentIndex() != s.kind) m_kind->setCurrentIndex(s.kind);
    // Pair names are rebuilt only when the kind shown differs from the last one filled in, tracked
    // by `m_shownKind`.
    if (m_shownKind != s.kind) {
        m_pair->clear();
        for (const std::string& name : pairNames(s.kind)) m_pair->addItem(qs(name));
        m_shownKind = s.kind;
    }
    // Set after any refill, because clearing and refilling moves the current index.
    if (m_pair->currentIndex() != s.pair) m_pair->setCurrentIndex(s.pair);
    m_filling = false;
    m_kind->setEnabled(s.combosEnabled);
    m_pair->setEnabled(s.combosEnabled);
    // The table row shows the result of the kind and pair currently selected in the core.
    const CurveResult& r = m_core.selectedResult();
    QTreeWidgetItem* row = m_list->topLevelItem(0);
    const std::string cells[5] = {r.pair, r.frequency, r.loss, r.margin, r.compliant};
    for (int c = 0; c < 5; ++c) row->setText(c, qs(cells[c]));
    m_status->setText(QString::fromStdString(s.status));
    // The status label takes no space while there is no status text.
    m_status->setVisible(!s.status.empty());
    m_chart->update();
}

void CCableAnalysisPage::paintEvent(QPaintEvent* e) {
    CAnalysisPageBase::paintEvent(e);
    if (m_firstPaintQueued) return;
    m_firstPaintQueued = true;
    // Same once-only deferred start as the Link Analysis page, so the analysis's own boxes open
    // outside the paint.
    QTimer::singleShot(0, this, [this] { m_core.onPaint(); });
}

CAnalysisSummaryDlg::CAnalysisSummaryDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CAnalysisSummaryDlg");
    setWindowTitle(qs(ids::kAnalysisSummary));
    auto* layout = new QVBoxLayout(this);
    // Values are read once here, so the dialog shows a snapshot from the moment it was opened.
    const AnalysisSummaryValues& v = analysisSummary();
    const std::pair<unsigned, std::vector<SummaryRow>> groups[] = {{ids::kCableDiagnostic, cableDiagnosticRows(v)},
                                                                   {ids::kLinkDiagnostic, linkDiagnosticRows(v)}};
    for (const auto& [title, rows] : groups) {
        auto* box = new QGroupBox(qs(title));
        auto* form = new QFormLayout(box);
        for (const SummaryRow& row : rows) {
            auto* value = new QLineEdit(qs(row.value));
            value->setReadOnly(true);
            // Each value sits in a read-only edit, so it can be selected and copied but not
            // changed.
            form->addRow(qs(row.labelId), value);
        }
        layout->addWidget(box);
    }
    auto* ok = new QPushButton(qs(ids::kOk));
    ok->setObjectName(controlName("button", ids::kBtnSummaryOk));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
