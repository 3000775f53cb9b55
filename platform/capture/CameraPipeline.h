#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/VideoFrame.h"
#include "platform/foundation/Result.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// One camera's GStreamer pipeline, ending in an application sink that keeps at most one frame:
// when frames come faster than they are taken, older ones are dropped, never queued. Each frame is
// handed to `onFrame` on GStreamer's streaming thread, which must return at once. Made, started and
// stopped on the main thread. Used by CaptureSession only.
class CameraPipeline {
public:
    using FrameHandler = std::function<void(std::shared_ptr<const VideoFrame>)>;

    static Result<std::unique_ptr<CameraPipeline>> create(const CaptureDevice::Description& camera, FrameHandler onFrame);
    ~CameraPipeline();

    // Plays the pipeline and waits until its first frame has arrived, the source has failed, or
    // `timeout` has passed. On failure the pipeline is stopped again and the reason returned.
    Status start(std::chrono::milliseconds timeout);
    // Stops the pipeline; when this returns, no frame handler runs any more.
    void stop();
    bool isRunning() const;

private:
    struct State;
    explicit CameraPipeline(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}
