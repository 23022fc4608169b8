#include "shell/ui/CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "platform/Platform.h"
#include "resources/ProgramMessages.h"
#include "resources/StringTable.h"
#include "shell/BusyState.h"
#include "shell/FrameIds.h"
#include "shell/ui/CAboutDlg.h"
#include "shell/ui/CAnsNICListView.h"
#include "shell/ui/CAnsVLANListView.h"
#include "shell/ui/CCaptionComputerView.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CCaptionTabVLANView.h"
#include "shell/ui/CInternalSettingDlg.h"
#include "shell/ui/CNICTreeView.h"
#include "shell/ui/CTempView.h"
#include "widgets/CMenuIcons.h"
#include "widgets/CPropertyView.h"
#include "widgets/CPropertyViewPage.h"
#include "widgets/CWndSliderView.h"
#include "widgets/Mnemonics.h"

using namespace qora;

namespace {

QString text(unsigned id) {
    return QString::fromStdString(str(id));
}

CMenuIcons::Glyph glyphFor(unsigned command) {
    using G = CMenuIcons::Glyph;
    switch (command) {
        case ids::ID_REFRESH_NIC_LIST:
            return G::Refresh;
        case ids::ID_TRAY_ICON:
            return G::Tray;
        case ids::ID_NIC_REMOVE:
        case ids::ID_VLAN_REMOVE:
        case ids::ID_TEAM_REMOVE:
            return G::Remove;
        case ids::ID_NIC_VLAN:
        case ids::ID_TEAM_ADD_VLAN:
            return G::Add;
        case ids::ID_VLAN_PROPERTIES:
        case ids::ID_TEAM_GVRP:
            return G::Properties;
        case ids::ID_APP_ABOUT:
            return G::About;
        default:
            return G::None;
    }
}

}  // namespace

QFont CMainFrame::frameFont() {
    // The system's message face at 8 points: the panes' and lists' designed widths were
    // chosen for an 8-point dialog font, and at that size every label and value fits
    // them. A plain Arial of that size when the system names no face.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family().isEmpty()) font = QFont("Arial", 8, QFont::Normal);
    font.setPointSizeF(8);
    return font;
}

namespace {

std::chrono::milliseconds hostInterval(DWORD platformMs) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        platform().clock().toHost(std::chrono::milliseconds(platformMs)));
}

}  // namespace

CMainFrame::CMainFrame(const AppLifecycle& lifecycle, AppServices& services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_lifecycle(lifecycle),
      m_services(services),
      m_tree(new CNICTreeView(services, this)),
      m_core(std::make_unique<FrameCore>(m_tree->model(), static_cast<IFrameHost&>(*this))) {
    setObjectName("CMainFrame");
    m_services.frame = {[this](const NicRecord& record) { return carriesVlanItems(record); },
                        [this](unsigned command) { onCommand(command); }};
    m_watchTimer.setSingleShot(true);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { runAddressWatchRound(); });
    // While a diagnostics run is busy, the tree, the lists and the adapter menu wait.
    m_busyListener = m_services.busy().addListener([this](bool busy) {
        setNicMenuBusy(busy);
        if (m_tree) m_tree->setEnabled(!busy);
        if (m_bottomSlider) m_bottomSlider->setEnabled(!busy);
    });
    for (const auto& opened : m_services.frameOpened) opened(*this);
}

CMainFrame::~CMainFrame() {
    m_services.frame = {};
    m_services.busy().removeListener(m_busyListener);
    m_watchTimer.stop();
    // Views hold their item's record: they go before the records do.
    delete m_right.data();
    m_tree->teardown();
}

bool CMainFrame::create() {
    setWindowTitle(text(sid::FrameTitle));
    setWindowIcon(CMenuIcons::icon(CMenuIcons::Glyph::Nic));
    setFont(frameFont());

    QStatusBar* bar = statusBar();
    if (!bar) {
        platform().ui().messageBox(str(sid::NoStatusBar), str(sid::FrameTitle), MbIcon::Error, MbButtons::Ok);
        return false;
    }
    m_picturePane = new QLabel;
    m_picturePane->setFixedWidth(120);
    m_picturePane->setPixmap(CMenuIcons::icon(CMenuIcons::Glyph::Computer).pixmap(16, 16));
    bar->addPermanentWidget(m_picturePane);
    bar->showMessage(text(sid::Ready));
    // A menu's help text clears the message when the menu closes: the idle text comes back.
    connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) {
        if (message.isEmpty()) bar->showMessage(text(sid::Ready));
    });

    buildPanes();
    buildShortcuts();

    m_core->onCreate();

    refreshNicList();

    // The designed size is the least: the window may grow, and the tree, the lists and the
    // pages grow with it.
    setMinimumSize(640, 472);
    resize(640, 472);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(320, 236));
    }
    startEndpoint();
    return true;
}

void CMainFrame::buildPanes() {
    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    m_mainSplitter->setObjectName("mainSplitter");
    m_leftSplitter = new QSplitter(Qt::Vertical, m_mainSplitter);

    m_topSlider = new CWndSliderView;
    m_topSlider->setObjectName("networkComponentPane");
    m_topSlider->addView(text(sid::NetworkComponent), m_tree);
    m_bottomSlider = new CWndSliderView;
    m_bottomSlider->setObjectName("vlanPanes");
    m_nicList = new CAnsNICListView;
    m_vlanList = new CAnsVLANListView;
    m_bottomSlider->addView(text(sid::ManagementNic), m_nicList);
    m_bottomSlider->addView(text(sid::VlanPane), m_vlanList);
    m_leftSplitter->addWidget(m_topSlider);
    m_leftSplitter->addWidget(m_bottomSlider);
    m_leftSplitter->setSizes({180, 270});
    m_leftSplitter->setMinimumWidth(100);

    m_rightHolder = new QWidget;
    m_rightHolder->setObjectName("rightPane");
    auto* rl = new QVBoxLayout(m_rightHolder);
    rl->setContentsMargins(0, 0, 0, 0);
    m_mainSplitter->addWidget(m_leftSplitter);
    m_mainSplitter->addWidget(m_rightHolder);
    m_mainSplitter->setSizes({180, 460});
    m_mainSplitter->setStretchFactor(1, 1);  // see resizeEvent
    m_mainSplitter->setChildrenCollapsible(false);
    setCentralWidget(m_mainSplitter);
    setRightView(new CTempView, NoItem);

    connect(m_tree, &CNICTreeView::selectionMoved, this,
            [this](TreeItemId a, TreeItemId b) { onSelectionMoved(a, b); });
    connect(m_tree, &CNICTreeView::contextMenuWanted, this,
            [this](TreeItemId item, const QPoint& pos) { showContextMenu(item, contextMenuIdFor(item), pos); });
    auto listChosen = [this](TreeItemId item) { m_tree->selectId(item); };
    auto listMenu = [this](TreeItemId item, const QPoint& pos) {
        showContextMenu(item, listContextMenuIdFor(item), pos);
    };
    connect(m_nicList, &CAnsNICListView::entryChosen, this, listChosen);
    connect(m_vlanList, &CAnsVLANListView::entryChosen, this, listChosen);
    connect(m_nicList, &CAnsNICListView::entryContextMenu, this, listMenu);
    connect(m_vlanList, &CAnsVLANListView::entryContextMenu, this, listMenu);
}

void CMainFrame::buildShortcuts() {
    struct Accel {
        QKeySequence keys;
        unsigned command;
    } accels[] = {
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), ids::ID_PHY_ID},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), ids::ID_INTERNAL_SETTING},
        {QKeySequence(Qt::Key_F1), ids::ID_HELP},
        {QKeySequence(Qt::SHIFT | Qt::Key_F1), ids::ID_CONTEXT_HELP},
    };
    // F6 and Shift+F6 go from pane to pane: the tree, the list below it, the pages.
    for (int by : {1, -1}) {
        auto* sc = new QShortcut(by > 0 ? QKeySequence(Qt::Key_F6) : QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this, by] { focusNextPane(by); });
    }
    for (const auto& a : accels) {
        auto* sc = new QShortcut(a.keys, this);
        sc->setObjectName(QString("accel%1").arg(a.command));
        sc->setContext(Qt::ApplicationShortcut);
        const unsigned command = a.command;
        connect(sc, &QShortcut::activated, this, [this, command] { onCommand(command); });
    }
}

void CMainFrame::focusNextPane(int by) {
    QWidget* list =
        m_bottomSlider && m_bottomSlider->isVisible() ? m_bottomSlider->view(m_bottomSlider->current()) : nullptr;
    QList<QWidget*> panes{m_tree};
    if (list) panes << list;
    if (m_right) panes << m_right.data();
    int at = 0;
    for (int i = 0; i < panes.size(); ++i)
        if (QWidget* f = focusWidget(); f && (f == panes[i] || panes[i]->isAncestorOf(f))) at = i;
    QWidget* pane = panes[(at + by + panes.size()) % panes.size()];
    if (pane != m_right.data()) return pane->setFocus(Qt::ShortcutFocusReason);
    // The page in view: its first control that takes the keyboard (past the page tabs).
    for (QWidget* w = pane->nextInFocusChain(); w && w != pane; w = w->nextInFocusChain())
        if (pane->isAncestorOf(w) && !qobject_cast<QTabBar*>(w) && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w->setFocus(Qt::ShortcutFocusReason);
}

QAction* CMainFrame::actionFor(unsigned command, unsigned textId) {
    if (QAction* a = m_actions.value(command, nullptr)) return a;
    auto* a = new QAction(text(textId), this);
    a->setObjectName(QString("action%1").arg(command));
    a->setStatusTip(QString::fromStdString(promptOf(command)));
    a->setToolTip(QString::fromStdString(tooltipOf(command)).left(80));
    a->setIcon(CMenuIcons::icon(glyphFor(command)));
    a->setIconVisibleInMenu(true);
    a->setEnabled(MenuRules::commandEnabled(command));
    if (command == ids::ID_TRAY_ICON) a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, command] {
        // A choice from a context menu acts on its item; from the menu bar on the selection.
        if (m_contextTarget != NoItem) {
            onContextCommand(command, m_contextTarget);
        } else {
            onCommand(command);
        }
    });
    m_actions.insert(command, a);
    return a;
}

void CMainFrame::fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
        if (e.isSeparator()) {
            menu->addSeparator();
        } else if (e.isPopup()) {
            QMenu* sub = menu->addMenu(text(e.text));
            fillMenu(sub, e.popup);
        } else {
            menu->addAction(actionFor(e.command, e.text));
        }
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { updateTrayCheck(); });
}

void CMainFrame::updateTrayCheck() {
    if (QAction* a = m_actions.value(ids::ID_TRAY_ICON, nullptr)) a->setChecked(m_lifecycle.monitorRunning());
}

void CMainFrame::buildMainMenu() {
    const unsigned menu = m_core->resetMainMenu();
    // Without VLAN menus the tree takes the whole left column.
    const bool vlanPanes = MenuRules::showsVlanPanes(menu);
    m_bottomSlider->setVisible(vlanPanes);
    m_leftSplitter->setSizes(vlanPanes ? QList<int>{180, 270} : QList<int>{600, 0});
    rebuildMenuBar();
}

void CMainFrame::rebuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    for (const auto& t : m_core->rules().bar()) {
        QMenu* m = bar->addMenu(text(t.text));
        m->setObjectName(QString("menu%1").arg(static_cast<int>(t.menu)));
        fillMenu(m, t.entries);
        m->setEnabled(t.enabled);
        m->menuAction()->setEnabled(t.enabled);
    }
    bar->update();
}

unsigned CMainFrame::contextMenuIdFor(TreeItemId item) {
    return m_core->contextMenuIdFor(item);
}

unsigned CMainFrame::listContextMenuIdFor(TreeItemId item) {
    return m_core->listContextMenuIdFor(item);
}

void CMainFrame::showContextMenu(TreeItemId item, unsigned menuId, const QPoint& globalPos) {
    if (menuId == 0) return;
    QMenu menu(this);
    menu.setObjectName(QString("contextMenu%1").arg(menuId));
    fillMenu(&menu, MenuRules::entries(menuId));
    m_contextTarget = item;
    menu.exec(globalPos);
    // Commands that keep the target to the end clear it themselves; a dismissed menu too.
    m_contextTarget = NoItem;
}

TreeItemId CMainFrame::target() const {
    return m_contextTarget != NoItem ? m_contextTarget : m_tree->selectedId();
}

void CMainFrame::onContextCommand(unsigned command, TreeItemId target) {
    const TreeItemId saved = m_contextTarget;
    m_contextTarget = target;
    onCommand(command);
    m_contextTarget = saved == target ? NoItem : saved;
}

bool CMainFrame::carriesVlanItems(const NicRecord& record) const {
    if (!m_tree) return false;
    const AdapterTreeModel& model = m_tree->model();
    return !model.vlanIdsOf(model.itemOf(&record)).empty();
}

void CMainFrame::onCommand(unsigned command) {
    const TreeItemId item = target();
    switch (command) {
        case ids::ID_NIC_REMOVE:
            if (m_core->removeAdapter(item)) m_contextTarget = NoItem;
            break;
        case ids::ID_REFRESH_NIC_LIST:
            refreshNicList();
            break;
        case ids::ID_TRAY_ICON:
            toggleTrayMonitor();
            break;
        case ids::ID_APP_ABOUT:
            showAbout();
            break;
        case ids::ID_INTERNAL_SETTING:
            showInternalSetting();
            break;
        case ids::ID_PHY_ID:
            phyId(item);
            break;
        case ids::ID_TEAM_REMOVE:
        case ids::ID_TEAM_ADD_VLAN:
        case ids::ID_TEAM_GVRP:
        case ids::ID_HELP:
        case ids::ID_CONTEXT_HELP:
            break;  // no team items are ever created, and there is no help content
        default:
            if (auto* h = m_services.commands.find(command)) (*h)(*this, item);
            break;
    }
}

void CMainFrame::onSelectionMoved(TreeItemId oldItem, TreeItemId newItem) {
    m_core->selectionMoved(oldItem, newItem);
    rebuildLists();
    NicRecord* now = m_tree->model().record(newItem);
    if (now) {
        showViewFor(newItem);
    } else if (m_rightFor != NoItem) {
        // The selected item went away: its view must not outlive its record.
        setRightView(new CTempView, NoItem);
    }
    if (now && m_core->rules().select(now->kind, now->vlanFlag != 0)) rebuildMenuBar();
}

void CMainFrame::vlanItemsChanged() {
    buildMainMenu();
    if (NicRecord* now = m_tree->selectedRecord()) m_core->rules().select(now->kind, now->vlanFlag != 0);
    rebuildMenuBar();
    rebuildLists();
}

void CMainFrame::rebuildLists() {
    m_nicList->rebuild(*m_tree);
    m_vlanList->rebuild(*m_tree);
}

void CMainFrame::showViewFor(TreeItemId item) {
    const auto* mi = m_tree->model().item(item);
    if (!mi || !mi->record) return;
    NicRecord& r = *m_tree->model().record(item);
    // The views are built inside the frame: their pages ask it whether the adapter carries
    // VLANs and take its font while they are being built.
    switch (r.kind) {
        case NicRecord::KindComputer:
            setRightView(new CCaptionComputerView(m_rightHolder), item);
            break;
        case NicRecord::KindAdapter:
            setRightView(new CCaptionTabNICView(r, m_services, m_rightHolder), item);
            break;
        case NicRecord::KindVlan:
            setRightView(new CCaptionTabVLANView(r, QString::fromStdString(mi->text), m_services, m_rightHolder), item);
            break;
        default:
            break;  // other kinds leave the pane as it is
    }
}

void CMainFrame::setRightView(QWidget* view, TreeItemId forItem) {
    auto* layout = static_cast<QVBoxLayout*>(m_rightHolder->layout());
    if (m_right) {
        layout->removeWidget(m_right);
        delete m_right.data();
    }
    m_right = view;
    m_rightFor = forItem;
    // The pane is 400 x 450 by design, but the fixed frame leaves less height between
    // menu and status bar: a taller minimum would push the pages' bottom row (the
    // Setting page's buttons) out of sight.
    view->setMinimumWidth(400);
    layout->addWidget(view);
    // Every captioned control of a page answers to Alt and a letter the menus leave free;
    // only the page in view answers, so each page has all the letters to itself.
    QString menus = mnemonics::ofMenuBar(this);
    if (!menus.isEmpty()) {
        // The panes' captions too (Alt and a letter shows a pane and puts the keyboard in it).
        mnemonics::give(m_leftSplitter, menus);
        menus += mnemonics::taken(m_leftSplitter);
    }
    const QList<CPropertyViewPage*> pages = view->findChildren<CPropertyViewPage*>();
    for (CPropertyViewPage* page : pages) mnemonics::give(page, menus);
    if (pages.isEmpty()) mnemonics::give(view, menus);
    view->show();
}

void CMainFrame::refreshRightView() {
    if (auto* c = qobject_cast<CCaptionComputerView*>(m_right.data())) {
        c->onUpdate();
    } else if (auto* n = qobject_cast<CCaptionTabNICView*>(m_right.data())) {
        n->propertyView()->updateAllPages();
    } else if (auto* v = qobject_cast<CCaptionTabVLANView*>(m_right.data())) {
        v->propertyView()->updateAllPages();
    }
}

void CMainFrame::refreshNicList() {
    if (!m_tree) return;
    NicRecord* sel = m_tree->selectedRecord();
    const bool computerSelected = sel && sel->kind == NicRecord::KindComputer;
    if (computerSelected && m_right) m_right->hide();
    // Views of adapters hold their records, which the rebuild frees: drop them first.
    if (!computerSelected) setRightView(new CTempView, NoItem);
    // The items are new: the watch follows its adapters and VLANs to them; a context
    // menu's item is forgotten.
    m_watchTimer.stop();
    const FrameCore::Rebuilt rebuilt =
        m_core->rebuildTree([this] { m_tree->refresh(showAllNics(), [this] { buildMainMenu(); }); });
    if (rebuilt.watchDue) startWatchTimer();
    m_contextTarget = NoItem;
    // The user stays where they were when that item is still there.
    if (rebuilt.selection != NoItem && rebuilt.selection != m_tree->selectedId()) m_tree->selectId(rebuilt.selection);
    const TreeItemId selected = m_tree->selectedId();
    if (NicRecord* now = m_tree->model().record(selected)) {
        if (m_core->rules().select(now->kind, now->vlanFlag != 0)) rebuildMenuBar();
        if (m_rightFor != selected) {
            m_core->openAdapterOf(selected);
            showViewFor(selected);
        }
    }
    rebuildLists();
    if (m_right) m_right->show();
}

void CMainFrame::toggleTrayMonitor() {
    if (m_lifecycle.toggleMonitor(platform().processes()) == AppLifecycle::ToggleResult::Started) {
        raise();
        activateWindow();
    }
}

void CMainFrame::showAbout() {
    CAboutDlg dlg(QString::fromStdString(AppLifecycle::aboutFirstLine(platform().registry())), this);
    dlg.exec();
}

void CMainFrame::showInternalSetting() {
    if (m_inInternalSetting) return;
    m_inInternalSetting = true;
    CInternalSettingDlg dlg(oidTooltips(), showAllNics(), this);
    if (dlg.exec() == QDialog::Accepted) {
        InternalOptions::setShowAnalysisPages(dlg.showAnalysisPages());  // read by views built from now on
        setOptions(dlg.oidTooltips(), dlg.showAllNics());
    }
    m_inInternalSetting = false;
}

void CMainFrame::setOptions(bool oidTooltips, bool showAllNics) {
    InternalOptions::setOidTooltips(oidTooltips);
    if (showAllNics != InternalOptions::showAllNics()) {
        InternalOptions::setShowAllNics(showAllNics);
        refreshNicList();
    }
}

void CMainFrame::phyId(TreeItemId item) {
    if (m_inPhyId) return;
    m_inPhyId = true;
    raise();
    activateWindow();
    if (auto* h = m_services.commands.find(ids::ID_PHY_ID)) (*h)(*this, item);
    raise();
    activateWindow();
    m_inPhyId = false;
}

long CMainFrame::onPowerBroadcast(unsigned event) {
    return m_core->onPowerBroadcast(event, target());
}

void CMainFrame::watchAddresses(const std::vector<TreeItemId>& items) {
    if (m_core->watchAddresses(items)) startWatchTimer();
}

void CMainFrame::startWatchTimer() {
    m_watchTimer.start(hostInterval(ids::ADDRESS_WATCH_PERIOD_MS));
}

void CMainFrame::runAddressWatchRound() {
    m_watchTimer.stop();
    if (m_core->runAddressWatchRound()) startWatchTimer();
}

void CMainFrame::setNicMenuBusy(bool busy) {
    if (m_core->rules().setNicBusy(busy)) rebuildMenuBar();
}

void CMainFrame::startEndpoint() {
    try {
        m_endpoint = std::make_unique<WindowEndpoint>(
            str(sid::FrameTitle), [this](UINT m, WPARAM w, LPARAM l) { return onWindowMessage(m, w, l); },
            WindowEndpoint::Mode::Pumped);
    } catch (const std::exception& e) {
        // Still usable; only a second instance and the monitor will not find it.
        std::fprintf(stderr, "QORADiag: %s\n", e.what());
        return;
    }
    m_endpointNotifier = new QSocketNotifier(m_endpoint->notifyFd(), QSocketNotifier::Read, this);
    connect(m_endpointNotifier, &QSocketNotifier::activated, this, [this] {
        if (m_endpoint) m_endpoint->processPending();
    });
}

LRESULT CMainFrame::onWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == AppLifecycle::checkDiagMessage()) return msg::PresenceAnswer;
    if (msg == ids::WM_POWERBROADCAST) return onPowerBroadcast(static_cast<unsigned>(wParam));
    if (msg == AppLifecycle::closeDiagMessage()) {
        QTimer::singleShot(0, this, [this] {
            // Open menus and boxes end first, so nothing runs on in a frame that is gone.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            for (QWidget* modal = QApplication::activeModalWidget(); modal;) {
                modal->close();
                QWidget* next = QApplication::activeModalWidget();
                modal = next == modal ? nullptr : next;
            }
            close();
        });
        return 0;
    }
    if (msg == WM_QORA_BRINGTOFOREGROUND) {
        showNormal();
        raise();
        activateWindow();
        return 0;
    }
    return 0;
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (!m_mainSplitter || !m_tree || e->oldSize().width() == e->size().width()) return;
    // A wider window widens the tree until its longest name fits, by at most half of what the
    // window gained over its designed width; the pages take the rest.
    const int total = m_mainSplitter->width() - m_mainSplitter->handleWidth();
    const int names =
        static_cast<const QAbstractItemView*>(m_tree)->sizeHintForColumn(0) + 2 * m_tree->frameWidth() + 4;
    const int left = std::clamp(names, 180, std::max(180, 180 + (width() - 640) / 2));
    m_mainSplitter->setSizes({left, std::max(total - left, 0)});
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (m_closing) return e->accept();
    m_closing = true;
    m_watchTimer.stop();
    m_core->onClose();
    if (m_endpoint) {
        delete m_endpointNotifier;
        m_endpointNotifier = nullptr;
        m_endpoint->close();
    }
    e->accept();
}

void CMainFrame::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_right) m_right->update();
        menuBar()->update();
    }
    QMainWindow::changeEvent(e);
}
