/*
 * Frames arrive on the streaming thread; each one replaces the pending frame under the mutex, and
 * at most one examination waits on the delegate's queue. The examination takes the newest pending
 * frame, finds QR codes inside the rectangle of interest, and hands a non-empty result to the
 * delegate. The mutex guards the settings and the pending frame. The last digest, area and codes
 * are a one-entry cache that only the queue's task touches, so a repeated picture skips the
 * detector.
 */
#include "platform/capture/CaptureMetadataOutput.h"

#include "platform/capture/detect/QRCodeDetector.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/SerialQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// A digest of the pixels of `area` (in pixels), to recognise a frame that repeats the last one.
uint64_t digestOf(const VideoFrame& frame, const Rect& area)
{
    // Each bound is clamped into the frame, and the far edges never fall below the near ones, so
    // an area off the frame gives zero rows or columns, not a negative size.
    int x0 = std::clamp(static_cast<int>(std::floor(area.minX())), 0, frame.width());
    int y0 = std::clamp(static_cast<int>(std::floor(area.minY())), 0, frame.height());
    int x1 = std::clamp(static_cast<int>(std::ceil(area.maxX())), x0, frame.width());
    int y1 = std::clamp(static_cast<int>(std::ceil(area.maxY())), y0, frame.height());
    uint64_t digest = 1469598103934665603ull;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = frame.data() + static_cast<size_t>(y) * frame.stride() + static_cast<size_t>(x0) * 4;
        size_t bytes = static_cast<size_t>(x1 - x0) * 4;
        // Each row is read as 8-byte words through memcpy, so unaligned rows are read correctly.
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            digest = (digest ^ word) * 1099511628211ull;
            digest ^= digest >> 29;
        }
    }
    // The area's width and height are mixed in, so two areas with equal bytes but different sizes
    // give different digests.
    return digest ^ (static_cast<uint64_t>(x1 - x0) << 32) ^ static_cast<uint64_t>(y1 - y0);
}

}

std::shared_ptr<CaptureMetadataOutput> CaptureMetadataOutput::create()
{
    return std::shared_ptr<CaptureMetadataOutput>(new CaptureMetadataOutput);
}

CaptureMetadataOutput::~CaptureMetadataOutput() = default;

void CaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate, std::shared_ptr<SerialQueue> queue)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
    m_queue = std::move(queue);
}

std::shared_ptr<CaptureMetadataOutputObjectsDelegate> CaptureMetadataOutput::metadataObjectsDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<SerialQueue> CaptureMetadataOutput::metadataObjectsCallbackQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

std::vector<std::string> CaptureMetadataOutput::availableMetadataObjectTypes() const
{
    return { MetadataObjectTypeQRCode };
}

std::vector<std::string> CaptureMetadataOutput::metadataObjectTypes() const
{
    std::lock_guard lock(m_mutex);
    return m_types;
}

// An unknown type is dropped without error; duplicates of a known type are kept as given.
void CaptureMetadataOutput::setMetadataObjectTypes(const std::vector<std::string>& types)
{
    auto available = availableMetadataObjectTypes();
    std::vector<std::string> kept;
    for (auto& type : types) {
        if (std::find(available.begin(), available.end(), type) != available.end())
            kept.push_back(type);
    }
    std::lock_guard lock(m_mutex);
    m_types = std::move(kept);
}

Rect CaptureMetadataOutput::rectOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_rectOfInterest;
}

void CaptureMetadataOutput::setRectOfInterest(const Rect& rect)
{
    std::lock_guard lock(m_mutex);
    m_rectOfInterest = rect;
}

void CaptureMetadataOutput::frameArrived(const std::shared_ptr<const VideoFrame>& frame)
{
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        // With no types, no queue or a vanished delegate, the frame is dropped without being
        // stored.
        if (m_types.empty() || !m_queue || m_delegate.expired())
            return;
        // A frame not yet examined is replaced; only the newest waits.
        m_pending = frame;
        queue = m_queue;
    }
    // One examination waits on the queue at most; it takes whatever frame is newest when it runs.
    if (m_scheduled.exchange(true))
        return;
    // The task holds the output weakly, so a queued examination neither keeps it alive nor runs
    // after it is gone. weak_from_this works because create() is the only way to make one.
    queue->async([weak = weak_from_this()] {
        if (auto output = weak.lock())
            output->examineNewest();
    });
}

void CaptureMetadataOutput::sessionDidStop()
{
    std::lock_guard lock(m_mutex);
    // A queued examination that runs after the stop finds no frame and returns at once.
    m_pending.reset();
}

void CaptureMetadataOutput::examineNewest()
{
    // The flag is cleared before the frame is taken, so a frame that arrives during detection
    // schedules a new run instead of waiting unseen.
    m_scheduled = false;
    std::shared_ptr<const VideoFrame> frame;
    {
        std::lock_guard lock(m_mutex);
        frame = std::move(m_pending);
    }
    if (!frame)
        return;
    Rect area;
    {
        std::lock_guard lock(m_mutex);
        area = m_rectOfInterest;
    }
    auto codes = codesIn(*frame, area);
    // Frames with no code, or a repeat of such a frame, tell the delegate nothing.
    if (codes.empty())
        return;
    auto delegate = metadataObjectsDelegate();
    if (!delegate)
        return;
    delegate->captureOutputDidOutputMetadataObjects(*this, codes);
    // The delegate (a screen) is let go on the main thread, where it lives.
    MainQueue::defer([delegate = std::move(delegate)] { });
}

std::vector<std::shared_ptr<const MetadataObject>> CaptureMetadataOutput::codesIn(const VideoFrame& frame, const Rect& area)
{
    // The normalised area is scaled to pixels for the digest: (0.25, 0.25, 0.5, 0.5) on a 640 by
    // 480 frame gives (160, 120, 320, 240).
    Rect pixels { area.x() * frame.width(), area.y() * frame.height(), area.width() * frame.width(), area.height() * frame.height() };
    uint64_t digest = digestOf(frame, pixels);
    // Both must match: moving the rectangle of interest forces detection even over unchanged
    // pixels.
    if (digest == m_lastDigest && area == m_lastArea)
        return m_lastCodes;
    // Counts only detector runs; answers taken from the cache are not counted.
    m_examined++;
    QRCodeDetector::Frame image { frame.data(), frame.width(), frame.height(), frame.stride(), QRCodeDetector::PixelFormat::BGRx };
    std::vector<std::shared_ptr<const MetadataObject>> codes;
    for (auto& code : QRCodeDetector::detect(image, { area.x(), area.y(), area.width(), area.height() })) {
        codes.push_back(std::make_shared<MetadataObject>(MetadataObjectTypeQRCode, std::move(code.text),
            Rect { code.bounds.x, code.bounds.y, code.bounds.width, code.bounds.height }));
    }
    m_lastDigest = digest;
    m_lastArea = area;
    m_lastCodes = codes;
    return codes;
}

}
