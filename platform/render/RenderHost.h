#pragma once

#include "platform/uikit/WindowHost.h"

namespace platform {

// Shows windows in a GTK 4 window of the device's screen size. Native views are drawn with Cairo and
// Pango in z-order; views with a native widget (web views) have that widget placed at their frame in
// their place in z-order, so native views can lie over web content. Clicks become touches on the
// tree, except over a native widget, which gets the click itself. The status bar is drawn over the
// top edge.
class RenderHost {
public:
    // Installs the window-host factory (once; later calls do nothing). Linking platform_render
    // installs it before `main` runs, so calling this is only needed to make the dependency plain.
    // GTK is initialised when the first window is shown; without a display the window stays
    // hidden (with a log line) and the application runs on.
    static void install();
    // True when GTK could open a display.
    static bool displayAvailable();
};

}
