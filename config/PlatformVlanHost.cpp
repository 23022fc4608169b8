/*
 * Carries out the VLAN workflow's host calls. A progress window opens on the first text and grows
 * by appends. answerFor can answer a question in place of a message box. Watch and refresh events
 * go to callbacks that do nothing when unset. Device restarts work on tree items, and their
 * refusals are kept for lastRefusal.
 */
#include "config/PlatformVlanHost.h"

#include "config/ConfigIds.h"
#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora {

namespace {}

PlatformVlanHost::~PlatformVlanHost() {
    progressClose();
}

// The first call opens the window with the text, and later calls replace its text; m_text holds
// the whole text so progressAppend can add to it.
void PlatformVlanHost::progressText(const std::string& text) {
    m_text = text;
    if (!m_progress) {
        ProgressOptions o;
        o.text = text;
        m_progress = platform().ui().progress(o);
        return;
    }
    m_progress->setText(m_text);
}

void PlatformVlanHost::progressAppend(const std::string& line) {
    progressText(m_text + line);
}

// The text is cleared as well, so the next progressText starts a new window.
void PlatformVlanHost::progressClose() {
    if (!m_progress) return;
    m_progress->close();
    m_progress.reset();
    m_text.clear();
}

MbAnswer PlatformVlanHost::message(const std::string& text, MbIcon icon, MbButtons buttons) {
    // When answerFor returns nullopt, a real message box is shown.
    if (answerFor)
        if (auto a = answerFor(text)) return *a;
    return platform().ui().messageBox(text, str(config::sid::ProgramTitle), icon, buttons);
}

void PlatformVlanHost::watchAdd(TreeItemId item) {
    if (onWatchAdd) onWatchAdd(item);
}

void PlatformVlanHost::watchRemove(TreeItemId item) {
    if (onWatchRemove) onWatchRemove(item);
}

// An item with no record returns false without a refusal; a refusal is reported only when Restart
// gave a reason.
bool PlatformVlanHost::restartDevice(TreeItemId item) {
    NicRecord* r = m_tree.record(item);
    if (!r) return false;
    std::string why;
    if (DeviceRestart::Restart(*r, &why) != 0) return true;
    if (!why.empty()) refused(why);
    return false;
}

void PlatformVlanHost::refused(const std::string& reason) {
    // The reason is stored for lastRefusal before the base class handles it.
    m_refusal = reason;
    IVlanHost::refused(reason);
}

std::string PlatformVlanHost::engineRefusal() {
    return platform().netConfig().lastErrorText();
}

void PlatformVlanHost::refreshPages() {
    if (onRefreshPages) onRefreshPages();
}

void PlatformVlanHost::refreshTree() {
    if (onRefreshTree) onRefreshTree();
}

bool PlatformVlanHost::intermediateInstalled() {
    return NetCfgIsInstalled(kIntermediateProtocolId);
}

long PlatformVlanHost::installIntermediate() {
    return static_cast<long>(InstallIntermediateDriver());
}

}  // namespace qora
