#pragma once
// The Setting page's host on top of the platform.

#include "config/SettingPageCore.h"

namespace qora {

// Restarts through the device-setup library, asks through the platform's message boxes,
// reboots through the system's exit request.
class PlatformSettingHost : public ISettingPageHost {
public:
    bool restartDevice(NicRecord& record) override;
    bool restartDeviceWith(NicRecord& record, const std::function<void()>& change) override;
    std::string restartFailure() const override { return m_restartFailure; }
    MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) override;
    void reboot() override;

private:
    std::string m_restartFailure;
};

}  // namespace qora
