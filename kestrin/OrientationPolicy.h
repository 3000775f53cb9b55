#pragma once

#include "platform/uikit/InterfaceOrientation.h"

#include <cstdint>

namespace kestrin {

// The rotation questions a view controller answers. The shell's view controller adopts it with the
// orientations its Info.plist lists (`UISupportedInterfaceOrientations`); a browser screen hands
// its own rotation questions to it.
class OrientationPolicy {
public:
    virtual ~OrientationPolicy() = default;

    virtual bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const = 0;
    virtual bool shouldAutorotate() const = 0;
    virtual uint32_t supportedInterfaceOrientations() const = 0;
};

}
