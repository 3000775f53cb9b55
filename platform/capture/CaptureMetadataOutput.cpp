#include "platform/capture/CaptureMetadataOutput.h"

#include "platform/runloop/SerialQueue.h"

#include <algorithm>

namespace platform {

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
        if (m_types.empty() || !m_queue || m_delegate.expired())
            return;
        m_pending = frame;
        queue = m_queue;
    }
    // One examination waits on the queue at most; it takes whatever frame is newest when it runs.
    if (m_scheduled.exchange(true))
        return;
    queue->async([weak = weak_from_this()] {
        if (auto output = weak.lock())
            output->examineNewest();
    });
}

void CaptureMetadataOutput::sessionDidStop()
{
    std::lock_guard lock(m_mutex);
    m_pending.reset();
}

void CaptureMetadataOutput::examineNewest()
{
    m_scheduled = false;
    std::shared_ptr<const VideoFrame> frame;
    {
        std::lock_guard lock(m_mutex);
        frame = std::move(m_pending);
    }
    if (!frame)
        return;
    m_examined++;
}

}
