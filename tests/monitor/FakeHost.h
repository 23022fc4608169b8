/*
 * Stands in for the tray window: each ITrayHost call is appended by name to calls, icon calls also
 * keep their NotifyIconData and always report success, and the last popup menu is kept. joined()
 * gives the names comma-separated so a test compares a whole sequence as one string.
 */
#pragma once
// Records what the monitor asks of its window and of the process starter.

#include <string>
#include <vector>

#include "monitor/ITrayHost.h"
#include "platform/Processes.h"
#include "tests/support/FakeProcesses.h"

namespace qora::mon::test {

struct FakeHost : ITrayHost {
    std::vector<std::string> calls;  // "add", "modify", "delete", "menu", "foreground", "destroy"
    std::vector<NotifyIconData> icons;
    std::vector<MenuItem> lastMenu;
    bool addIcon(const NotifyIconData& d) override { return record("add", d); }
    bool modifyIcon(const NotifyIconData& d) override { return record("modify", d); }
    bool deleteIcon(const NotifyIconData& d) override { return record("delete", d); }
    void showPopupMenu(const std::vector<MenuItem>& items) override {
        calls.push_back("menu");
        lastMenu = items;
    }
    void bringToForeground() override { calls.push_back("foreground"); }
    void destroyWindow() override { calls.push_back("destroy"); }
    bool record(const char* what, const NotifyIconData& d) {
        calls.push_back(what);
        icons.push_back(d);
        return true;
    }
    std::string joined() const {
        std::string s;
        for (auto& c : calls) s += (s.empty() ? "" : ",") + c;
        return s;
    }
};

using FakeProcesses = qora::test::FakeProcesses;

}  // namespace qora::mon::test
