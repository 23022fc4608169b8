#pragma once
// The main window: the adapter tree and the two VLAN lists on the left, the selected
// item's view on the right, menus that follow the selection, context menus, the status
// bar, the address-watch timer and the window by which other programs find this one.
// What these do lives in qora::FrameCore; the window wires controls and timers to it.

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTimer>
#include <functional>
#include <memory>

#include "adapter/AdapterTreeModel.h"
#include "platform/WindowMessaging.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameCore.h"
#include "shell/InternalOptions.h"
#include "shell/ui/AppServices.h"

class CAnsNICListView;
class CAnsVLANListView;
class CNICTreeView;
#include "widgets/CWndSliderView.h"
class QLabel;
class QMenu;

class CMainFrame : public QMainWindow, private qora::IFrameHost {
    Q_OBJECT
public:
    // services: what the areas installed (pages, commands, VLAN items); the frame answers the
    // pages' questions through it while it lives.
    CMainFrame(const qora::AppLifecycle& lifecycle, qora::AppServices& services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds panes, menus, status bar and tree, and makes the window findable. False when
    // the frame cannot be built (the user has been told).
    bool create();
    // The font of the frame and every view and dialog in it.
    static QFont frameFont();

    // A command as chosen from the main menu (selected item) or, with a target, from a
    // context menu (that item; the selection stays).
    void onCommand(unsigned command);
    // Whether the record's item in the tree carries VLAN items.
    bool carriesVlanItems(const qora::NicRecord& record) const;
    qora::AppServices& services() const { return m_services; }
    void onContextCommand(unsigned command, qora::TreeItemId target);
    // The context menu an item would get; 0 = none.
    unsigned contextMenuIdFor(qora::TreeItemId item);
    unsigned listContextMenuIdFor(qora::TreeItemId item);
    qora::TreeItemId target() const;

    // Rebuilds the tree from the adapter enumeration and refreshes the lists and pages.
    void refreshNicList();
    // The right pane's pages reread what they show.
    void refreshRightView() override;
    // VLAN items came or went: the menus and the two lists follow the tree.
    void vlanItemsChanged();

    // Power notifications (6 critical resume, 7 resume from suspend reopen the adapter);
    // every notification is allowed (1).
    long onPowerBroadcast(unsigned event);

    // Hands items to the address watch and starts its timer.
    void watchAddresses(const std::vector<qora::TreeItemId>& items);
    qora::AddressWatch& addressWatch() { return m_core->addressWatch(); }
    bool addressTimerActive() const { return m_watchTimer.isActive(); }
    void runAddressWatchRound();

    // The Diagnostics page greys the adapter menu while its tests run.
    void setNicMenuBusy(bool busy);

    bool oidTooltips() const { return qora::InternalOptions::oidTooltips(); }
    bool showAllNics() const { return qora::InternalOptions::showAllNics(); }
    void setOptions(bool oidTooltips, bool showAllNics);

    CNICTreeView* tree() const { return m_tree; }
    CAnsNICListView* nicList() const { return m_nicList; }
    CAnsVLANListView* vlanList() const { return m_vlanList; }
    QWidget* rightView() const { return m_right; }
    QWidget* vlanPanes() const { return m_bottomSlider; }
    const qora::MenuRules& menuRules() const { return m_core->rules(); }
    QAction* action(unsigned command) const { return m_actions.value(command, nullptr); }
    bool removalInProgress() const { return m_core->removalInProgress(); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildPanes();
    void buildShortcuts();
    void focusNextPane(int by);
    void buildMainMenu();
    void rebuildMenuBar();
    void fillMenu(QMenu* menu, const std::vector<qora::MenuEntry>& entries);
    QAction* actionFor(unsigned command, unsigned textId);
    void updateTrayCheck();
    void showContextMenu(qora::TreeItemId item, unsigned menuId, const QPoint& globalPos);

    void onSelectionMoved(qora::TreeItemId oldItem, qora::TreeItemId newItem);
    void rebuildLists() override;
    void showViewFor(qora::TreeItemId item);
    void setRightView(QWidget* view, qora::TreeItemId forItem);
    void startWatchTimer();

    void toggleTrayMonitor();
    void showAbout();
    void showInternalSetting();
    void phyId(qora::TreeItemId target);
    void startEndpoint();
    qora::LRESULT onWindowMessage(qora::UINT msg, qora::WPARAM wParam, qora::LPARAM lParam);

    const qora::AppLifecycle& m_lifecycle;
    qora::AppServices& m_services;
    QTimer m_watchTimer;

    CNICTreeView* m_tree = nullptr;  // made with the frame: the core works on its model
    std::unique_ptr<qora::FrameCore> m_core;
    CAnsNICListView* m_nicList = nullptr;
    CAnsVLANListView* m_vlanList = nullptr;
    QSplitter* m_mainSplitter = nullptr;
    QSplitter* m_leftSplitter = nullptr;
    CWndSliderView* m_topSlider = nullptr;
    CWndSliderView* m_bottomSlider = nullptr;
    QWidget* m_rightHolder = nullptr;
    QPointer<QWidget> m_right;
    qora::TreeItemId m_rightFor = qora::NoItem;
    QLabel* m_picturePane = nullptr;
    QHash<unsigned, QAction*> m_actions;

    qora::TreeItemId m_contextTarget = qora::NoItem;
    bool m_inInternalSetting = false;
    bool m_inPhyId = false;
    bool m_closing = false;

    std::unique_ptr<qora::WindowEndpoint> m_endpoint;
    QSocketNotifier* m_endpointNotifier = nullptr;
    int m_busyListener = 0;
};
