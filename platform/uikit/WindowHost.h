#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace platform {

class Window;

// What shows a window on the real display. The render layer installs a factory for it, so this
// layer needs no toolkit; with no factory installed a window simply has no host (unit tests).
class WindowHost {
public:
    using Factory = std::function<std::unique_ptr<WindowHost>(Window&)>;

    virtual ~WindowHost() = default;

    virtual void show() = 0;
    // The tree, a frame, the status bar or the set of native widgets changed: draw again soon.
    virtual void setNeedsDisplay() = 0;
    // Writes a PNG of the whole window as it looks now, native widgets included.
    virtual Status screenshot(const std::filesystem::path& path) = 0;
    virtual void close() = 0;
};

}
