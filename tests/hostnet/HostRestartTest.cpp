// A device restart of a host adapter whose caller died halfway (the interface taken down, not
// yet brought up), on a veth pair in a network namespace made here: the next opening of the
// machine brings the interface up with what was written for it. Root only; skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/DeviceSetup.h"
#include "platform/Registry.h"
#include "sim/Machine.h"
#include "tests/support/TempDir.h"

using namespace qora;

namespace {

constexpr const char* kDevice = "HOSTNET\\qa";

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A namespace of its own with the veth pair qa-qb, both up; removed with the object.
struct Namespace {
    std::string name = "qorarst" + std::to_string(::getpid());
    bool made = false;

    Namespace() {
        if (std::system(("ip netns add " + name + " 2>/dev/null").c_str()) != 0) return;
        made = true;
        const std::string n = "ip -n " + name + " ";
        pair = std::system((n + "link add qa type veth peer name qb 2>/dev/null && " + n + "link set qa up && " + n +
                            "link set qb up")
                               .c_str()) == 0;
    }
    ~Namespace() {
        if (made) std::system(("ip netns del " + name).c_str());
    }
    // f run by a child process inside the namespace: its exit code, or minus the signal that ended it.
    int inside(const std::function<int()>& f) const {
        const pid_t child = ::fork();
        if (child == 0) {
            // As "ip netns exec" does: /sys shows the namespace that mounted it, so it is
            // mounted again, in a mount namespace of the child's own.
            const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0 || ::unshare(CLONE_NEWNS) != 0 ||
                ::mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0 || ::umount2("/sys", MNT_DETACH) != 0 ||
                ::mount(name.c_str(), "/sys", "sysfs", 0, nullptr) != 0)
                ::_exit(120);
            int code = 121;
            try {
                code = f();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            ::_exit(code);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return 122;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }
    std::string link() const { return output("ip -n " + name + " -o link show qa"); }

    bool pair = false;
};

bool isUp(const std::string& link) {
    return link.find(",UP") != std::string::npos || link.find("<UP") != std::string::npos;
}

}  // namespace

TEST(HostRestart, CutShortIsFinishedAtTheNextOpening) {
    if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
    Namespace ns;
    if (!ns.made || !ns.pair) GTEST_SKIP() << "cannot make a network namespace with a veth pair here";
    test::TempDir state;

    // What the Setting page writes, then the restart's first half; the caller dies there.
    const int caller = ns.inside([&] {
        sim::Machine m("host", state.path());
        std::string key;
        for (const auto& a : m.context().profile["adapters"])
            if (a.value("device", "") == kDevice) key = a["hardware"].value("parameterKey", "");
        const std::string frame = "1614";
        if (key.empty() || m.registry().setValue(Hive::LocalMachine, key, "MaxFrameSize", REG_SZ, frame.c_str(),
                                                 static_cast<DWORD>(frame.size() + 1)) != err::Success)
            return 2;
        IDeviceSetup& d = m.devices();
        DevList l = d.getClassDevs(classguid::Net, "", digcf::Present);
        PropertyChangeParams p;
        p.stateChange = dics::Disable;
        if (d.openDevice(l, kDevice) && d.setClassInstallParams(l, kDevice, &p) &&
            d.callClassInstaller(dif::PropertyChange, l, kDevice))
            ::raise(SIGKILL);
        return 3;
    });
    ASSERT_EQ(caller, -SIGKILL) << "the caller did not get to take qa down";
    const std::string down = ns.link();
    ASSERT_FALSE(isUp(down)) << down;

    EXPECT_EQ(ns.inside([&] {
        sim::Machine m("host", state.path());
        return 0;
    }),
              0);
    const std::string after = ns.link();
    EXPECT_TRUE(isUp(after)) << after;
    EXPECT_NE(after.find(" mtu 1600 "), std::string::npos) << after;
}
