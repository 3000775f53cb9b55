#pragma once

#include "platform/capture/VideoFrame.h"

#include <memory>

namespace platform {

// What a capture session feeds with its camera's frames (the metadata output).
class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;

protected:
    friend class CaptureSession;
    // Called on GStreamer's streaming thread for every frame while the session runs. Must return at
    // once: anything slow belongs on a queue of the output's own, which takes only the newest frame.
    virtual void frameArrived(const std::shared_ptr<const VideoFrame>& frame) = 0;
    // Main thread: the session starts or stops feeding this output.
    virtual void sessionDidStart() { }
    virtual void sessionDidStop() { }
};

}
