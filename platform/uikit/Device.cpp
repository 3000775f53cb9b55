/*
 * Gives one process-wide Device, built on first use, whose system version comes from the current
 * device folder when there is one.
 */
#include "platform/uikit/Device.h"

#include "platform/device/DeviceFolder.h"

namespace platform {

Device& Device::currentDevice()
{
    static Device device;
    return device;
}

std::string Device::systemVersion() const
{
    if (auto device = DeviceFolder::current())
        return device->settings().systemVersion();
    return "12.0";
}

}
