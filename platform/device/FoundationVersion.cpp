/*
 * Reads the current device's setting, or the settings' default when the process has no device
 * folder.
 */
#include "platform/device/FoundationVersion.h"

#include "platform/device/DeviceFolder.h"

namespace platform {

double FoundationVersion::number()
{
    if (auto device = DeviceFolder::current())
        return device->settings().foundationVersionNumber();
    return DeviceSettings::defaults()["foundationVersion"].get<double>();
}

}
