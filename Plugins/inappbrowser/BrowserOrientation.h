#pragma once

#include "kestrin/OrientationPolicy.h"

#include <memory>

// The rotation answers of the browser screen and of its container: what the orientation delegate
// answers when there is one, else rotation allowed in portrait only.
namespace BrowserOrientation {

inline bool shouldAutorotate(const std::shared_ptr<kestrin::OrientationPolicy>& delegate)
{
    return delegate ? delegate->shouldAutorotate() : true;
}

inline uint32_t supportedInterfaceOrientations(const std::shared_ptr<kestrin::OrientationPolicy>& delegate)
{
    return delegate ? delegate->supportedInterfaceOrientations() : platform::InterfaceOrientationMaskPortrait;
}

inline bool shouldAutorotateToInterfaceOrientation(const std::shared_ptr<kestrin::OrientationPolicy>& delegate,
    platform::InterfaceOrientation orientation)
{
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

}
