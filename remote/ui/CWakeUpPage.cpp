/*
 * Builds the wake-up property page and connects it to WakeUpPageCore, for which it is also the
 * host. A radio button chooses the packet type, and chooseType stores it in the core and applies
 * wakeUpLayoutFor: the one matching send button is enabled and only the inputs that type needs are
 * shown. Grid cells are tidied as each edit lands, and the name edit upper-cases what is typed. A
 * send click gathers every cell into Inputs and lets the core validate, build and send, and the
 * core calls back showInputError or playAnimation.
 */
#include "remote/ui/CWakeUpPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "adapter/NicRecord.h"
#include "platform/Platform.h"
#include "remote/RemoteIds.h"
#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "widgets/UiText.h"

using namespace qora;
using wake::PacketType;
namespace sid = remote::sid;
namespace ctl = remote::ctl;

namespace {

// Builds one row with a read-only label in column 0 and editable cells in columns 1 through cells.
// The size is fixed to fit exactly: the six-cell MAC grid is 130 + 6 × 44 = 394 pixels plus frames
// and the four-cell IP grid is 306, so scroll bars are never needed.
QTableWidget* makeGrid(int cells, unsigned label, int ctlId, QWidget* parent) {
    auto* g = new QTableWidget(1, cells + 1, parent);
    g->setObjectName(QString::number(ctlId));
    g->setAccessibleName(qs(label));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* head = new QTableWidgetItem(qs(label));
    // The label cell is enabled only, neither selectable nor editable, so it cannot be typed over.
    head->setFlags(Qt::ItemIsEnabled);
    g->setItem(0, 0, head);
    g->setColumnWidth(0, 130);
    for (int c = 1; c <= cells; ++c) {
        g->setColumnWidth(c, 44);
        auto* item = new QTableWidgetItem();
        item->setTextAlignment(Qt::AlignCenter);
        g->setItem(0, c, item);
    }
    g->setFixedHeight(g->rowHeight(0) + 2 * g->frameWidth());
    g->setFixedWidth(130 + 44 * cells + 2 * g->frameWidth());
    return g;
}

}  // namespace

CWakeUpPage::CWakeUpPage(NicRecord& record, QWidget* parent)
    : CPropertyViewPage(qs(sid::WakeUpTab), parent), m_core(*this, record) {
    auto* top = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout();
    const unsigned captions[4] = {sid::ButtonMagic, sid::ButtonArp, sid::ButtonDirectedIp, sid::ButtonNbt};
    const int ids[4] = {ctl::SendMagic, ctl::SendArp, ctl::SendDirectedIp, ctl::SendNbt};
    // The loop index doubles as the PacketType, so the caption, id and radio orders must follow
    // Magic, Arp, DirectedIp, NbtName.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setText(qs(captions[i]));
        // The tooltip is looked up by the button's control id.
        b->setToolTip(QString::fromStdString(tooltipOf(static_cast<unsigned>(ids[i]))));
        // chooseType picks the button to enable by reading this object name back as an integer.
        b->setObjectName(QString::number(ids[i]));
        b->setMinimumWidth(90);
        connect(b, &QToolButton::clicked, this, [this, i] { send(static_cast<PacketType>(i)); });
        buttons->addWidget(b);
        m_send[static_cast<std::size_t>(i)] = b;
    }
    m_animation = new QLabel(this);
    m_animation->setObjectName(QString::number(ctl::Animation));
    m_animation->setFixedWidth(60);
    buttons->addWidget(m_animation);
    buttons->addStretch();
    top->addLayout(buttons);

    auto* typeBox = new QGroupBox(qs(sid::TypeGroup), this);
    typeBox->setObjectName(QString::number(ctl::TypeGroup));
    auto* typeLayout = new QVBoxLayout(typeBox);
    const unsigned radios[4] = {sid::TypeMagic, sid::TypeArp, sid::TypeDirectedIp, sid::TypeNbt};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(qs(radios[i]), typeBox);
        r->setObjectName(QString::number(ctl::TypeFirstRadio + i));
        // toggled also fires for the radio being cleared; only the newly checked one changes the
        // type.
        connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) chooseType(static_cast<PacketType>(i));
        });
        typeLayout->addWidget(r);
        m_radio[static_cast<std::size_t>(i)] = r;
    }
    top->addWidget(typeBox);

    m_remoteBox = new QGroupBox(qs(sid::RemoteGroup), this);
    m_remoteBox->setObjectName(QString::number(ctl::RemoteGroup));
    auto* remoteLayout = new QVBoxLayout(m_remoteBox);
    m_macGrid = makeGrid(6, sid::MacCellsLabel, ctl::MacGrid, m_remoteBox);
    m_ipGrid = makeGrid(4, sid::IpCellsLabel, ctl::IpGrid, m_remoteBox);
    // itemChanged also fires for the text normaliseCell writes back, and m_normalising keeps that
    // from recursing.
    connect(m_macGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { normaliseCell(it, true); });
    connect(m_ipGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { normaliseCell(it, false); });
    auto* nameRow = new QHBoxLayout();
    m_nameLabel = new QLabel(qs(sid::ComputerNameLabel), m_remoteBox);
    m_nameLabel->setObjectName(QString::number(ctl::NameLabel));
    m_name = new QLineEdit(m_remoteBox);
    m_name->setObjectName(QString::number(ctl::NameEdit));
    m_name->setAccessibleName(qs(sid::ComputerNameLabel));
    m_name->setMaxLength(static_cast<int>(wake::kMaxNameLength));
    // textEdited fires only for user edits, so the setText here does not trigger it again; the
    // cursor is put back because setText moves it to the end.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = m_name->cursorPosition();
        m_name->setText(t.toUpper());
        m_name->setCursorPosition(at);
    });
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name);
    nameRow->addStretch();
    remoteLayout->addWidget(m_macGrid);
    remoteLayout->addWidget(m_ipGrid);
    remoteLayout->addLayout(nameRow);
    top->addWidget(m_remoteBox);

    // Carriage returns are stripped, leaving only '\n' as line breaks.
    auto* text = new QPlainTextEdit(QString::fromStdString(str(sid::Explanation)).remove('\r'), this);
    text->setObjectName(QString::number(ctl::Explanation));
    text->setReadOnly(true);
    text->setAccessibleName(qs(a11y::Explanation));
    // The box is four lines tall plus 12 pixels; longer text scrolls vertically.
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 4 + 12);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    top->addWidget(text);
    top->addStretch();

    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(remote::timer::WakeAnimationMs);
    // playAnimation starts the count at 20, so ticks show frames 21 to 30 and the eleventh tick
    // stops and clears the label. The number of dots is frame % 6 + 1, so frame 21 shows 4, 23
    // shows 6 and 24 shows 1.
    connect(m_animationTimer, &QTimer::timeout, this, [this] {
        // Frames 20 to the last of the clip, drawn as a sweep of dots.
        if (++m_animationFrame > 30) {
            m_animationTimer->stop();
            m_animation->clear();
            return;
        }
        m_animation->setText(QString(m_animationFrame % 6 + 1, QChar(0x25B8)));
    });

    m_radio[0]->setChecked(true);
    chooseType(PacketType::Magic);
}

void CWakeUpPage::chooseType(PacketType type) {
    // The stored type only records the choice; each send is given its own button's type.
    m_core.setType(type);
    const WakeUpLayout l = wakeUpLayoutFor(type);
    // Matches against the object names the constructor gave the buttons.
    for (QAbstractButton* b : m_send) b->setEnabled(b->objectName().toInt() == l.enabledButton);
    m_macGrid->setVisible(l.macShown);
    m_ipGrid->setVisible(l.ipShown);
    m_nameLabel->setVisible(l.nameShown);
    m_name->setVisible(l.nameShown);
    // Column 1 is the first editable cell, since column 0 holds the label.
    if (l.focus == ctl::MacGrid) m_macGrid->setCurrentCell(0, 1);
    if (l.focus == ctl::IpGrid) m_ipGrid->setCurrentCell(0, 1);
    // The keyboard moves to the field only when the user chose the type here: a page being
    // built (the tree's selection just moved) leaves it in the tree.
    if (isVisible()) {
        if (l.focus == ctl::MacGrid) m_macGrid->setFocus();
        if (l.focus == ctl::IpGrid) m_ipGrid->setFocus();
        if (l.focus == ctl::NameEdit) m_name->setFocus();
    }
    // Lets the group box shrink or grow after inputs were hidden or shown.
    m_remoteBox->adjustSize();
}

void CWakeUpPage::normaliseCell(QTableWidgetItem* item, bool hex) {
    // Column 0 is the label and is left alone. An empty cell comes back empty, so a cell can still
    // be cleared.
    if (m_normalising || !item || item->column() == 0) return;
    m_normalising = true;
    const std::string t = item->text().toStdString();
    // For example "a" in the MAC grid becomes "0A", and "300" in the IP grid becomes "44".
    item->setText(QString::fromStdString(hex ? wake::normaliseMacCell(t) : wake::normaliseIpCell(t)));
    m_normalising = false;
}

// Reads every cell, hidden ones too, since validate uses only what the type needs. Every item
// exists because makeGrid created one per cell.
wake::Inputs CWakeUpPage::inputs() const {
    wake::Inputs in;
    for (int c = 0; c < 6; ++c)
        in.macCells[static_cast<std::size_t>(c)] = m_macGrid->item(0, c + 1)->text().toStdString();
    for (int c = 0; c < 4; ++c)
        in.ipCells[static_cast<std::size_t>(c)] = m_ipGrid->item(0, c + 1)->text().toStdString();
    in.computerName = m_name->text().toStdString();
    return in;
}

void CWakeUpPage::send(PacketType type) {
    // The result, frame included, is kept in m_last after each click.
    m_last = m_core.send(type, inputs());
}

void CWakeUpPage::showInputError(unsigned messageId) {
    platform().ui().messageBox(str(messageId), str(sid::ProgramTitle), MbIcon::Exclamation, MbButtons::Ok);
}

void CWakeUpPage::playAnimation() {
    // The count starts over at 20 on each send, so a click during a sweep restarts it; start() on
    // a running timer also restarts its interval.
    m_animationFrame = 20;
    m_animationTimer->start();
}
