/*
 * Builds the General property page: a frame with a drawn controller picture and an information
 * tree, a row of link, send and receive lamps, and a two-series traffic chart. All decisions are
 * left to the GeneralPage logic, which calls back through the IGeneralHost methods below to fill
 * the tree, set lamps, push chart samples and start timers. Every timer expiry comes through
 * onTimer, which handles the two lamp timers itself and passes any other id to the logic. Clicks
 * on the picture or frame, Enter on the tree and two Ctrl+Alt keys become logic calls, the NIC
 * Details opener or main-frame commands.
 */
#include "info/ui/CNICPageGeneral.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/CPropertyView.h"
#include "widgets/CStripChart.h"
#include "widgets/TextFit.h"
#include "widgets/UiText.h"

using namespace qora;
using namespace qora::info;

namespace {

// The send and receive lamps own the two ids from LampTimerId upward, and onTimer catches them
// before the logic, so the logic's own timer ids must not fall on these two.
constexpr unsigned kSendLampTimer = LampTimerId;
constexpr unsigned kReceiveLampTimer = LampTimerId + 1;

// The adapter picture: a small drawing of the controller chip.
QPixmap controllerPicture() {
    // A 64 x 48 transparent canvas holds a green board, a dark chip near its middle and gold pins
    // every 6 pixels along the bottom edge, from x = 6 to x = 54, which draws nine pins.
    QPixmap pm(64, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 110, 60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 8, 60, 36, 3, 3);
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(22, 16, 20, 20);
    p.setPen(QColor(200, 170, 60));
    for (int x = 6; x < 60; x += 6) p.drawLine(x, 44, x, 47);
    return pm;
}

}  // namespace

CIndicatorLamp::CIndicatorLamp(const QColor& litColour, QWidget* parent) : QLabel(parent), m_colour(litColour) {
    installAccessibleWidgets();  // a screen reader reads the lamp as an indicator, lit or not
    // The label is fixed slightly larger than the 16 x 16 pixmap that setLit draws.
    setFixedSize(18, 18);
    // Draws the dark lamp at once, so the label has a pixmap before any caller sets a state.
    setLit(false);
}

void CIndicatorLamp::setLit(bool lit) {
    // m_lit is what the lit property reports to the screen reader; the pixmap is redrawn whole on
    // every call, in the colour given at construction when lit, otherwise grey.
    m_lit = lit;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(lit ? m_colour : QColor(70, 70, 70));
    p.drawEllipse(1, 1, 14, 14);
    p.end();
    setPixmap(pm);
}

// The logic gets this page as its host, and every timer started through m_timers, the lamps' and
// the logic's, expires into onTimer. The send and receive lamps share one amber colour and are
// told apart by caption and position.
CNICPageGeneral::CNICPageGeneral(NicRecord& record, const AppServices& services, QWidget* parent)
    : CPropertyViewPage(qs(str(info::sid::PageGeneral)), parent),
      m_record(record),
      m_services(services),
      m_logic(*this),
      m_timers(this, [this](unsigned id) { onTimer(id); }),
      m_tree(new QTreeWidget),
      m_picture(new QLabel),
      m_frame(new QGroupBox),
      m_link(new CIndicatorLamp(QColor(40, 220, 60))),
      m_send(new CIndicatorLamp(QColor(250, 190, 30))),
      m_receive(new CIndicatorLamp(QColor(250, 190, 30))),
      m_chart(new CStripChart(100)) {
    setObjectName("CNICPageGeneral");

    m_frame->setObjectName(QString::number(ctl::AdapterFrame));
    m_frame->setToolTip(qs(tooltipOf(ctl::AdapterFrame)));
    // Both the frame and the picture inside it are filtered, so eventFilter can tell a click on
    // the picture from a click elsewhere on the frame.
    m_frame->installEventFilter(this);
    m_picture->setObjectName(QString::number(ctl::AdapterPicture));
    m_picture->setPixmap(controllerPicture());
    m_picture->setToolTip(qs(str(ctl::AdapterPicture)));
    m_picture->installEventFilter(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setMinimumHeight(120);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textfit::carryCutCells(m_tree);
    m_tree->setAccessibleName(qs(str(a11y::AdapterInformation)));
    // Enter on the adapter's information opens its NIC Details, as a click on the frame does.
    connect(m_tree, &QTreeWidget::itemActivated, this, [this] {
        // With no opener in the services, Enter on the tree does nothing here.
        if (m_services.openDetails) m_services.openDetails(m_record, this);
    });
    auto* frameLayout = new QHBoxLayout(m_frame);
    frameLayout->addWidget(m_picture, 0, Qt::AlignTop);
    frameLayout->addWidget(m_tree, 1);

    auto* lamps = new QHBoxLayout;
    // Each lamp's caption doubles as its accessible name, and 16 pixels separate one
    // lamp-and-caption pair from the next.
    auto addLamp = [&](CIndicatorLamp* lamp, const QString& caption, const QString& tip) {
        auto* text = new QLabel(caption);
        lamp->setToolTip(tip);
        lamp->setAccessibleName(caption);
        lamps->addWidget(lamp);
        lamps->addWidget(text);
        lamps->addSpacing(16);
    };
    // The link lamp starts with the media-disconnected tooltip; setLinkLamp replaces it when the
    // logic reports the link state.
    addLamp(m_link, qs(str(info::sid::Link)), qs(str(info::sid::MediaDisconnected)));
    addLamp(m_send, qs(str(info::sid::Send)), qs(str(info::sid::Send)));
    addLamp(m_receive, qs(str(info::sid::Receive)), qs(str(info::sid::Receive)));
    lamps->addStretch(1);

    m_chart->setRange(0, 100);
    m_chart->setBackground(Qt::white);
    m_chart->setAccessibleName(qs(str(a11y::TrafficChart)));
    // Series are added send first, then receive, and pushSample passes its two values in that same
    // order.
    m_chart->addSeries(qs(str(info::sid::Send)), QColor(220, 40, 40));
    m_chart->addSeries(qs(str(info::sid::Receive)), QColor(30, 80, 220));

    auto* layout = new QVBoxLayout(this);
    // Spare height is split 2 to 3 between the frame and the chart; the lamp row keeps its natural
    // height.
    layout->addWidget(m_frame, 2);
    layout->addLayout(lamps);
    layout->addWidget(m_chart, 3);
}

CIndicatorLamp* CNICPageGeneral::lamp(Lamp which) const {
    // Any value other than Link or Send yields the receive lamp.
    return which == Lamp::Link ? m_link : which == Lamp::Send ? m_send : m_receive;
}

void CNICPageGeneral::onSetActive() {
    // Every activation makes the logic start over from the record.
    m_logic.initialise(&m_record);
}

void CNICPageGeneral::onUpdate() {
    // An update while another page is showing is dropped; the next onSetActive initialises anyway.
    if (view() && view()->activePage() == this) m_logic.initialise(&m_record);
}

void CNICPageGeneral::onTimer(unsigned id) {
    // Lamp timers only darken their lamp and never reach the logic.
    if (id == kSendLampTimer) return m_send->setLit(false);
    if (id == kReceiveLampTimer) return m_receive->setLit(false);
    m_logic.onTimer(id);
}

void CNICPageGeneral::setInfoItems(const std::string& root, bool vlan, const std::vector<std::string>& lines) {
    // The root is created on the first call and reused after, along with its children, so a
    // refresh rewrites text rather than rebuilding the tree. Surplus children are deleted from the
    // end: with five children and three lines, children 4 and 3 go and children 0 to 2 get the new
    // text.
    if (!m_root) m_root = new QTreeWidgetItem(m_tree);
    m_root->setText(0, qs(root));
    m_root->setIcon(0, style()->standardIcon(vlan ? QStyle::SP_DirLinkIcon : QStyle::SP_DriveNetIcon));
    while (m_root->childCount() > static_cast<int>(lines.size())) delete m_root->child(m_root->childCount() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QTreeWidgetItem* child = i < static_cast<std::size_t>(m_root->childCount()) ? m_root->child(static_cast<int>(i))
                                                                                    : new QTreeWidgetItem(m_root);
        child->setText(0, qs(lines[i]));
    }
    // Kept expanded so every line shows under the root.
    m_root->setExpanded(true);
}

void CNICPageGeneral::setLinkLamp(bool lit, const std::string& tooltip) {
    m_link->setLit(lit);
    m_link->setToolTip(qs(tooltip));
}

void CNICPageGeneral::lightLamp(Lamp which, unsigned ms) {
    CIndicatorLamp* l = lamp(which);
    const unsigned timer = which == Lamp::Send ? kSendLampTimer : kReceiveLampTimer;
    // A zero time kills the lamp's timer and darkens it at once; otherwise the lamp lights and its
    // timer is started, and onTimer darkens the lamp when that timer fires.
    if (ms == 0) {
        m_timers.kill(timer);
        l->setLit(false);
        return;
    }
    l->setLit(true);
    m_timers.start(timer, ms, true);
}

void CNICPageGeneral::setChartCaptions(const std::string& unit, const std::string& fullScale) {
    // Only the unit and full-scale captions come from the logic; the span caption is a fixed
    // string.
    m_chart->setCaptions(qs(unit), qs(fullScale), qs(str(info::sid::ChartSpan)));
}

void CNICPageGeneral::pushSample(double sent, double received) {
    m_chart->pushSample({sent, received});
}

// Timers the logic asks for; their expiries reach m_logic.onTimer through onTimer.
void CNICPageGeneral::startTimer(unsigned id, unsigned ms) {
    m_timers.start(id, ms);
}

void CNICPageGeneral::raiseCommand(unsigned command) {
    m_services.raiseCommand(command);
}

bool CNICPageGeneral::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts as a click. The picture is tested first and the event
    // consumed, so a click on the picture does not also go on to its parent frame and open NIC
    // Details; whether Ctrl was held is passed to the logic.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && watched == m_picture) {
            m_logic.onPictureClicked(me->modifiers() & Qt::ControlModifier);
            return true;
        }
        // Without an opener a frame click falls through to the base filter.
        if (me->button() == Qt::LeftButton && watched == m_frame && m_services.openDetails) {
            m_services.openDetails(m_record, this);
            return true;
        }
    }
    return CPropertyViewPage::eventFilter(watched, event);
}

void CNICPageGeneral::keyPressEvent(QKeyEvent* e) {
    // Only Ctrl, Alt and Shift are compared, so other modifier bits do not matter, and Shift must
    // be up: Ctrl+Alt+D raises ID_PHY_ID and Ctrl+Alt+S raises ID_INTERNAL_SETTING; any other key
    // goes to the base page.
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        if (e->key() == Qt::Key_D) return m_services.raiseCommand(ids::ID_PHY_ID);
        if (e->key() == Qt::Key_S) return m_services.raiseCommand(ids::ID_INTERNAL_SETTING);
    }
    CPropertyViewPage::keyPressEvent(e);
}
