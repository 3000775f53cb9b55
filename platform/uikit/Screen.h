#pragma once

#include "platform/uikit/Geometry.h"

namespace platform {

// The simulated phone's screen; its size comes from the device settings (375 x 667 points without a
// device folder).
class Screen {
public:
    static Screen& mainScreen();

    Rect bounds() const;
    double scale() const { return 1.0; }
};

}
