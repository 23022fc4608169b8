#pragma once
// The VLAN commands' host on top of the platform: message boxes and the progress window
// through the platform's user interaction, device restarts through the device-setup
// library, the intermediate driver through the configuration engine. The address watch
// and the page refresh are the caller's (plain callbacks; none for a one-shot tool).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/VlanWorkflow.h"

namespace qora {

class PlatformVlanHost : public IVlanHost {
public:
    explicit PlatformVlanHost(AdapterTreeModel& tree) : m_tree(tree) {}
    ~PlatformVlanHost() override;

    std::function<void(TreeItemId)> onWatchAdd, onWatchRemove;
    std::function<void()> onRefreshPages;
    std::function<void()> onRefreshTree;
    // Answer every question with this instead of asking (a tool's "--yes").
    std::function<std::optional<MbAnswer>(const std::string&)> answerFor;

    void progressText(const std::string& text) override;
    void progressAppend(const std::string& line) override;
    void progressClose() override;
    bool progressOpen() const { return m_progress != nullptr; }
    MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) override;
    void watchAdd(TreeItemId item) override;
    void watchRemove(TreeItemId item) override;
    bool restartDevice(TreeItemId item) override;
    void refreshPages() override;
    void refreshTree() override;
    void refused(const std::string& reason) override;
    std::string engineRefusal() override;
    // The last reason the machine gave for refusing a change ("" when none did).
    const std::string& lastRefusal() const { return m_refusal; }
    bool intermediateInstalled() override;
    long installIntermediate() override;

private:
    AdapterTreeModel& m_tree;
    std::unique_ptr<IProgressWindow> m_progress;
    std::string m_text;
    std::string m_refusal;
};

}  // namespace qora
