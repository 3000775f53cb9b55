#pragma once

#include "platform/capture/CaptureMetadataOutputObjectsDelegate.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/uikit/Geometry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SerialQueue;

// Looks for machine-readable codes of the chosen types inside the rectangle of interest of each frame
// and tells its delegate, on the delegate's queue, of the codes found. Detection takes the newest frame
// whenever the queue is free; frames that arrive while it works are skipped, so it never falls behind.
// The delegate is held weakly; the queue is held.
class CaptureMetadataOutput : public CaptureOutput, public std::enable_shared_from_this<CaptureMetadataOutput> {
public:
    static std::shared_ptr<CaptureMetadataOutput> create();
    ~CaptureMetadataOutput() override;

    void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate, std::shared_ptr<SerialQueue> queue);
    std::shared_ptr<CaptureMetadataOutputObjectsDelegate> metadataObjectsDelegate() const;
    std::shared_ptr<SerialQueue> metadataObjectsCallbackQueue() const;

    // The types this output can find.
    std::vector<std::string> availableMetadataObjectTypes() const;
    // None by default: nothing is looked for until types are set. Unknown types are left out.
    std::vector<std::string> metadataObjectTypes() const;
    void setMetadataObjectTypes(const std::vector<std::string>& types);
    // Normalised to the frame: (0, 0, 1, 1), the whole frame, by default.
    Rect rectOfInterest() const;
    void setRectOfInterest(const Rect& rect);

    // Frames run through the detector so far; a repeat of the last picture is not looked at again.
    uint64_t framesExamined() const { return m_examined; }

protected:
    CaptureMetadataOutput() = default;
    void frameArrived(const std::shared_ptr<const VideoFrame>& frame) override;
    void sessionDidStop() override;

private:
    // On the delegate's queue: examines the newest frame.
    void examineNewest();
    // The codes in `area` of `frame`; a frame whose pixels there equal the last one's gives the last
    // answer again without looking (a still camera repeats one picture thirty times a second).
    std::vector<std::shared_ptr<const MetadataObject>> codesIn(const VideoFrame& frame, const Rect& area);

    mutable std::mutex m_mutex;
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> m_delegate;
    std::shared_ptr<SerialQueue> m_queue;
    std::vector<std::string> m_types;
    Rect m_rectOfInterest { 0, 0, 1, 1 };
    std::shared_ptr<const VideoFrame> m_pending;
    std::atomic<bool> m_scheduled { false };
    std::atomic<uint64_t> m_examined { 0 };
    // Only the delegate's queue touches these.
    uint64_t m_lastDigest { 0 };
    Rect m_lastArea;
    std::vector<std::shared_ptr<const MetadataObject>> m_lastCodes;
};

}
