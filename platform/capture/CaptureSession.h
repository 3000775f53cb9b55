#pragma once

#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/VideoFrame.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class CameraPipeline;

// Runs one camera and hands its frames to its outputs and its preview layers. `startRunning` and
// `stopRunning` run on the main thread and return once the camera has started (its first frame has
// arrived), failed to start (with a log line naming the camera and the reason) or stopped.
//
// Frames are never queued: the session keeps only the newest one. Outputs get each frame on
// GStreamer's streaming thread and take what they need without waiting; preview layers are asked to
// draw at most once per turn of the main queue, and draw whatever frame is newest then.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();

    // One input per session.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    const std::vector<std::shared_ptr<CaptureDeviceInput>>& inputs() const { return m_inputs; }
    const std::vector<std::shared_ptr<CaptureOutput>>& outputs() const { return m_outputs; }

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // The quality preset; only the default exists here.
    const std::string& sessionPreset() const { return m_preset; }

    // Any thread: the newest frame, or null before the first.
    std::shared_ptr<const VideoFrame> newestFrame() const;
    // Frames the camera delivered since the session was made.
    uint64_t framesDelivered() const;
    // Frames delivered by all sessions since the process started.
    static uint64_t totalFramesDelivered();

    // Main thread. `observer` runs on the main thread after new frames have arrived, at most once per
    // turn of the main queue, until it is removed.
    uint64_t addFrameObserver(std::function<void()> observer);
    void removeFrameObserver(uint64_t id);

    // The sessions alive now (main thread), oldest first.
    static std::vector<std::shared_ptr<CaptureSession>> sessions();
    // How long `startRunning` waits for a camera's first frame. Tests shorten it.
    static void setStartTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds startTimeout();

private:
    CaptureSession();
    struct Shared;
    void notifyObservers();

    std::string m_preset { "AVCaptureSessionPresetHigh" };
    std::vector<std::shared_ptr<CaptureDeviceInput>> m_inputs;
    std::vector<std::shared_ptr<CaptureOutput>> m_outputs;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<CameraPipeline> m_pipeline;
    std::vector<std::pair<uint64_t, std::function<void()>>> m_observers;
    uint64_t m_nextObserver { 1 };
};

}
