/*
 * Gives the screen's bounds from the current device folder's settings, or a fixed 375 x 667
 * without one; one shared instance.
 */
#include "platform/uikit/Screen.h"

#include "platform/device/DeviceFolder.h"

namespace platform {

Screen& Screen::mainScreen()
{
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const
{
    if (auto device = DeviceFolder::current())
        return { 0, 0, device->settings().screenWidth(), device->settings().screenHeight() };
    return { 0, 0, 375, 667 };
}

}
