#pragma once
// The "Setting" page: the driver's advanced parameters in a tree, one editor for the
// selected one, and Default / Apply / Cancel. The logic is SettingPageCore; this widget
// shows its state and forwards the controls' events.

#include <QPointer>

#include "adapter/NicRecord.h"
#include "config/ConfigIds.h"
#include "config/PlatformSettingHost.h"
#include "config/ui/ControlNames.h"
#include "widgets/CPropertyViewPage.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class CNICPageSetting : public CPropertyViewPage, private qora::ISettingPageHost {
    Q_OBJECT
public:
    CNICPageSetting(qora::NicRecord& record, QWidget* parent = nullptr);

    void onUpdate() override;
    void onSetActive() override;

    qora::SettingPageCore& core() { return m_core; }

private:
    // ISettingPageHost: the restart works on the tree's own record, which may be open.
    bool restartDevice(qora::NicRecord& record) override;
    bool restartDeviceWith(qora::NicRecord& record, const std::function<void()>& change) override;
    std::string restartFailure() const override { return m_platformHost.restartFailure(); }
    qora::MbAnswer message(const std::string& text, qora::MbIcon icon, qora::MbButtons buttons) override;
    void reboot() override;

    void rebuildTree();
    void relabelItems();
    void showEditor();
    void updateButtons();
    void onTreeSelection();

    qora::NicRecord& m_record;
    qora::PlatformSettingHost m_platformHost;
    qora::SettingPageCore m_core;
    bool m_syncing = false;
    QTreeWidget* m_tree;
    QComboBox* m_combo;
    QSpinBox* m_spin;
    QLineEdit* m_text;
    QLineEdit* m_rootBox;
    QRadioButton* m_valueRadio;
    QRadioButton* m_notExist;
    QPlainTextEdit* m_help;
    QPushButton* m_default;
    QPushButton* m_apply;
    QPushButton* m_cancel;
};
