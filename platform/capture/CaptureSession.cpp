/*
 * A session takes one camera input and any number of outputs. On the first start it builds a
 * camera pipeline from the input's camera. The pipeline's frame callback reaches the shared block
 * on the streaming thread, which keeps the newest frame, passes it to every output and wakes the
 * frame observers on the main thread. It wakes them once per batch: while one wake-up is pending,
 * later frames schedule none. A registry of weak pointers lets sessions() list the sessions still
 * alive without keeping any of them.
 */
#include "platform/capture/CaptureSession.h"

#include "platform/capture/CameraPipeline.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

// One timeout shared by every session's start; setStartTimeout changes it for later starts.
std::chrono::milliseconds s_startTimeout { 5000 };
std::atomic<uint64_t> s_totalFrames { 0 };

std::vector<std::weak_ptr<CaptureSession>>& registry()
{
    static std::vector<std::weak_ptr<CaptureSession>> sessions;
    return sessions;
}

}

// What the streaming thread shares with the session. The frame handler holds it, so it outlives the
// pipeline's last frame whatever the order of destruction.
struct CaptureSession::Shared {
    // Weak, since the session owns this block; a strong pointer back would keep both alive
    // forever.
    std::weak_ptr<CaptureSession> session;
    mutable std::mutex mutex;
    std::shared_ptr<const VideoFrame> newest;
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    std::atomic<uint64_t> frames { 0 };
    std::atomic<bool> redrawPending { false };

    // The streaming thread.
    void frameArrived(std::shared_ptr<const VideoFrame> frame, const std::shared_ptr<Shared>& self)
    {
        std::vector<std::shared_ptr<CaptureOutput>> targets;
        {
            std::lock_guard lock(mutex);
            // After the swap `frame` holds the previous frame, so the old one is released outside
            // the lock.
            std::swap(newest, frame);
            // The outputs are copied so they are called without the lock, and an output added
            // meanwhile cannot disturb the loop.
            targets = outputs;
        }
        // `frame` now holds the previous one, let go here, outside the lock.
        frame.reset();
        frames++;
        s_totalFrames++;
        std::shared_ptr<const VideoFrame> current = newestFrame();
        for (auto& output : targets)
            output->frameArrived(current);
        // Only the first frame after a wake-up schedules one; later frames find the flag set.
        if (!redrawPending.exchange(true)) {
            MainQueue::defer([self] {
                // The flag is cleared before the observers run, so a frame arriving during them
                // schedules the next wake-up.
                self->redrawPending = false;
                if (auto session = self->session.lock())
                    session->notifyObservers();
            });
        }
    }

    std::shared_ptr<const VideoFrame> newestFrame() const
    {
        std::lock_guard lock(mutex);
        return newest;
    }
};

std::shared_ptr<CaptureSession> CaptureSession::create()
{
    auto session = std::shared_ptr<CaptureSession>(new CaptureSession);
    // The back pointer can only be set once a shared_ptr owns the session.
    session->m_shared->session = session;
    auto& sessions = registry();
    // Dead entries are pruned on each create, so the registry grows only with live sessions.
    std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
    sessions.push_back(session);
    return session;
}

CaptureSession::CaptureSession()
    : m_shared(std::make_shared<Shared>())
{
}

CaptureSession::~CaptureSession()
{
    // The pipeline's streaming threads are joined here, before the rest goes.
    m_pipeline.reset();
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const
{
    // A second input is refused: the pipeline is built from the first one only.
    return input && m_inputs.empty();
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input)
{
    if (!canAddInput(input)) {
        Log::line("A capture session takes one camera input; the input is not added");
        return;
    }
    m_inputs.push_back(std::move(input));
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    return output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output)
{
    if (!canAddOutput(output))
        return;
    // The main-thread list drives start and stop calls; the shared copy, under the lock, is what
    // the streaming thread reads.
    m_outputs.push_back(output);
    std::lock_guard lock(m_shared->mutex);
    m_shared->outputs.push_back(std::move(output));
}

void CaptureSession::startRunning()
{
    if (isRunning())
        return;
    if (m_inputs.empty()) {
        Log::line("The capture session has no camera input and does not start");
        return;
    }
    const auto& camera = m_inputs.front()->device()->description();
    // The pipeline is built once and reused by later starts; a build failure leaves none, so the
    // next start tries again.
    if (!m_pipeline) {
        auto shared = m_shared;
        auto pipeline = CameraPipeline::create(camera, [shared](std::shared_ptr<const VideoFrame> frame) {
            shared->frameArrived(std::move(frame), shared);
        });
        if (!pipeline) {
            Log::line("Camera \"" + camera.name + "\" did not start: " + pipeline.error());
            return;
        }
        m_pipeline = std::move(*pipeline);
    }
    // If the start fails or times out, the outputs are not told that it started.
    if (auto started = m_pipeline->start(s_startTimeout); !started) {
        Log::line("Camera \"" + camera.name + "\" did not start: " + started.error());
        return;
    }
    for (auto& output : m_outputs)
        output->sessionDidStart();
}

void CaptureSession::stopRunning()
{
    // A session that never started, or has already stopped, does not tell its outputs again.
    if (!m_pipeline || !m_pipeline->isRunning())
        return;
    m_pipeline->stop();
    for (auto& output : m_outputs)
        output->sessionDidStop();
}

bool CaptureSession::isRunning() const
{
    return m_pipeline && m_pipeline->isRunning();
}

std::shared_ptr<const VideoFrame> CaptureSession::newestFrame() const
{
    return m_shared->newestFrame();
}

uint64_t CaptureSession::framesDelivered() const
{
    return m_shared->frames;
}

uint64_t CaptureSession::totalFramesDelivered()
{
    return s_totalFrames;
}

uint64_t CaptureSession::addFrameObserver(std::function<void()> observer)
{
    // Ids only grow, so a removed id is never reused; removing an unknown id does nothing.
    uint64_t id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void CaptureSession::removeFrameObserver(uint64_t id)
{
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void CaptureSession::notifyObservers()
{
    // The session is held in case an observer drops the last reference. The observers are copied,
    // so an observer may add or remove observers during the loop.
    auto keep = shared_from_this();
    auto observers = m_observers;
    for (auto& [id, observer] : observers)
        observer();
}

std::vector<std::shared_ptr<CaptureSession>> CaptureSession::sessions()
{
    std::vector<std::shared_ptr<CaptureSession>> alive;
    for (auto& weak : registry()) {
        if (auto session = weak.lock())
            alive.push_back(std::move(session));
    }
    return alive;
}

void CaptureSession::setStartTimeout(std::chrono::milliseconds timeout)
{
    s_startTimeout = timeout;
}

std::chrono::milliseconds CaptureSession::startTimeout()
{
    return s_startTimeout;
}

}
