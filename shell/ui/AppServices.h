#pragma once
// What the areas of QORADiag share, built once by the program's start-up (QORADiag.cpp) and
// handed to each area's install(...): the pages the property views host, the main frame's
// commands implemented by other areas, the NIC Details opener, the adapter tree's VLAN items,
// the Diagnostics page's guests (network-test panels, cable-library references) and the
// questions a page asks of the frame it sits in. Nothing here is process-wide: a test builds
// its own and gives it to the frame it makes.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/NicRecord.h"
#include "shell/BusyState.h"

class CMainFrame;
class CPropertyView;
class CPropertyViewPage;
class QWidget;

namespace qora {

// The pages an adapter's property view hosts from other areas. Each area registers a creator
// for its slot when installed; the property views show a plain placeholder for a slot no area
// registered.
enum class PageSlot { Setting, Diagnostics, WakeUp, LinkAnalysis, CableAnalysis };

using PageCreator = std::function<CPropertyViewPage*(NicRecord& record, QWidget* parent)>;
// The analysis pages are kept without a tab; an area may give a rule (an option of its own)
// under which a record's view shows them as tabs after all. Empty: never shown.
using PageShownRule = std::function<bool(const NicRecord& record)>;
// Builds the property view of an adapter or VLAN; nullptr leaves an empty tab host.
using ViewFactory = std::function<CPropertyView*(NicRecord& record, QWidget* parent)>;

class PageRegistry {
public:
    void setCreator(PageSlot slot, PageCreator creator) { m_creators[slot] = std::move(creator); }
    // Empty when no area registered the slot.
    const PageCreator& creator(PageSlot slot) const;
    void setShownRule(PageSlot slot, PageShownRule rule) { m_rules[slot] = std::move(rule); }
    bool shown(PageSlot slot, const NicRecord& record) const;

    // A further tab of an area's own, after the built-in ones in install order, in the adapter
    // and VLAN views; the creator returns nullptr for a record that gets no such tab.
    void addTab(PageCreator creator) { m_tabs.push_back(std::move(creator)); }
    const std::vector<PageCreator>& tabs() const { return m_tabs; }

    ViewFactory adapterView;
    ViewFactory vlanView;

private:
    std::map<PageSlot, PageCreator> m_creators;
    std::map<PageSlot, PageShownRule> m_rules;
    std::vector<PageCreator> m_tabs;
};

// Main-frame commands that other areas implement (VLAN commands, the PHY ID box); each
// receives the frame and the command's target item.
class CommandTable {
public:
    using Handler = std::function<void(CMainFrame& frame, TreeItemId target)>;
    void set(unsigned command, Handler handler) { m_handlers[command] = std::move(handler); }
    // nullptr when no area handles the command.
    const Handler* find(unsigned command) const;

private:
    std::map<unsigned, Handler> m_handlers;
};

// What the frame that shows the pages answers them; the frame fills it while it lives.
struct FrameAnswers {
    // Whether the record's item in the frame's tree carries VLAN items.
    std::function<bool(const NicRecord& record)> carriesVlanItems;
    // Raises a command of the main window as its menu would.
    std::function<void(unsigned command)> raiseCommand;
};

struct AppServices {
    PageRegistry pages;
    CommandTable commands;

    // Opens the NIC Details dialog for a record (caption bars, the General page's picture).
    std::function<void(NicRecord& record, QWidget* parent)> openDetails;
    // Adds the VLAN items to the adapter tree on each fill.
    std::function<void(AdapterTreeModel& tree)> addVlanItems;
    // Run for each main frame once it is built: an area's work that lives as long as the
    // frame (the configuration area follows VLAN changes other programs make).
    std::vector<std::function<void(CMainFrame& frame)>> frameOpened;

    // The network test's panels for the Diagnostics page; running tells the page when a test
    // starts and ends. Their controls carry the diagnostics page's network-test control
    // numbers as object names so that the page can enable and disable them.
    using PanelFactory =
        std::function<QWidget*(NicRecord& record, QWidget* parent, std::function<void(bool running)> running)>;
    PanelFactory networkTestPanels;
    // A reference on the cable-diagnostics libraries, held by each Diagnostics page.
    std::function<void()> acquireCableLibraries;
    std::function<void()> releaseCableLibraries;

    // Set while a diagnostics run must not be disturbed; the frame and the views' tabs wait.
    BusyState& busy() const { return *m_busy; }

    FrameAnswers frame;
    bool carriesVlanItems(const NicRecord& record) const {
        return frame.carriesVlanItems && frame.carriesVlanItems(record);
    }
    void raiseCommand(unsigned command) const {
        if (frame.raiseCommand) frame.raiseCommand(command);
    }

private:
    std::unique_ptr<BusyState> m_busy = std::make_unique<BusyState>();
};

}  // namespace qora
