/*
 * A property-view page that also privately implements qora::IWakeUpHost; showInputError and
 * playAnimation are the two overrides of that interface, while the page owns the Qt controls and
 * hands their contents to m_core through inputs(). The send buttons and type radios sit in
 * four-slot arrays indexed by PacketType. send and chooseType act on one type, and normaliseCell
 * rewrites an edited grid cell as hex or not. The accessors expose the widgets and the last
 * WakeUpResult so tests can drive the page.
 */
#pragma once
// The Wake-up Packet page: four send buttons, the packet type, the remote system's MAC and
// IP grids or computer name. Thin: the inputs go to WakeUpPageCore.

#include <array>

#include "remote/WakeUpPageCore.h"
#include "widgets/CPropertyViewPage.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace qora {
struct NicRecord;
}

class CWakeUpPage : public CPropertyViewPage, private qora::IWakeUpHost {
    Q_OBJECT
public:
    CWakeUpPage(qora::NicRecord& record, QWidget* parent = nullptr);

    QTableWidget* macGrid() const { return m_macGrid; }
    QTableWidget* ipGrid() const { return m_ipGrid; }
    QLineEdit* nameEdit() const { return m_name; }
    // The array index is the enum's integer value, so every PacketType must map to 0..3 to fit the
    // four slots of m_send and m_radio.
    QAbstractButton* sendButton(qora::wake::PacketType type) const { return m_send[static_cast<int>(type)]; }
    QRadioButton* typeRadio(qora::wake::PacketType type) const { return m_radio[static_cast<int>(type)]; }
    // The last send's result (for tests).
    const qora::WakeUpResult& lastResult() const { return m_last; }

private:
    void showInputError(unsigned messageId) override;
    void playAnimation() override;
    void chooseType(qora::wake::PacketType type);
    void send(qora::wake::PacketType type);
    void normaliseCell(QTableWidgetItem* item, bool hex);
    qora::wake::Inputs inputs() const;

    qora::WakeUpPageCore m_core;
    // Value-initialised, so every slot is null until a button is stored in it.
    std::array<QAbstractButton*, 4> m_send{};
    std::array<QRadioButton*, 4> m_radio{};
    QGroupBox* m_remoteBox = nullptr;
    QTableWidget* m_macGrid = nullptr;
    QTableWidget* m_ipGrid = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_animation = nullptr;
    QTimer* m_animationTimer = nullptr;
    int m_animationFrame = 0;
    bool m_normalising = false;
    qora::WakeUpResult m_last;
};
