#pragma once

#include "platform/capture/VideoFrame.h"
#include "platform/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace platform {

class Image;

// What the simulated scene cameras see: a neutral grey view, with a picture held up in its middle
// (on a white card, as a person holds a printed code or a phone screen in front of the camera), or
// filling the whole view. `devicectl camera show` changes it; every running scene camera shows the
// change from its next frame on. Main thread.
class SceneCamera {
public:
    static constexpr int FrameWidth = 720;
    static constexpr int FrameHeight = 1280;
    static constexpr int FramesPerSecond = 30;

    // Holds `picture` (PNG or JPEG) up; `full` makes it the whole frame (scaled to fill it, the
    // overflow cut off). The picture is read and the scene drawn off the main thread; `completion`
    // runs on the main thread once the scene shows it, or with a clear line when the file cannot be
    // read as a camera picture or a later `show` or `showNothing` came first.
    static void show(const std::filesystem::path& picture, bool full, std::function<void(Status)> completion);
    static void showNothing();
    // {"picture": path or null, "full": bool}
    static nlohmann::json shows();

    // The scene as a frame.
    static std::shared_ptr<const VideoFrame> currentFrame();
    // `observer` runs on the main thread with each new scene until `stopObserving(id)`.
    static uint64_t observe(std::function<void(std::shared_ptr<const VideoFrame>)> observer);
    static void stopObserving(uint64_t id);

    // A scene of `width` x `height` pixels showing `picture` (none: grey only).
    static std::shared_ptr<const VideoFrame> compose(const Image* picture, bool full, int width, int height);
};

}
