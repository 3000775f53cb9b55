#pragma once

#include "platform/uikit/InterfaceOrientation.h"

#include <string>

namespace platform {

// The simulated phone itself: its system version comes from the device settings ("12.0" without a
// device folder).
class Device {
public:
    static Device& currentDevice();

    std::string systemVersion() const;
    std::string systemName() const { return "iOS"; }
    std::string model() const { return "iPhone"; }
    std::string name() const { return "Simulated Phone"; }
    InterfaceOrientation orientation() const { return InterfaceOrientation::Portrait; }
};

}
