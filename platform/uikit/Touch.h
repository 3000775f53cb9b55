#pragma once

#include "platform/uikit/Geometry.h"

#include <memory>

namespace platform {

class View;

enum class TouchPhase {
    Began,
    Moved,
    Ended,
    Cancelled,
};

// One finger on the screen. The point is in window coordinates; `locationInView` converts it.
struct Touch {
    TouchPhase phase { TouchPhase::Began };
    Point windowLocation;
    int tapCount { 1 };
    std::weak_ptr<View> view; // the view the touch began in

    Point locationInView(const View* view) const;
};

}
