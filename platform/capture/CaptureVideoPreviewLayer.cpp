/*
 * Draws a session's newest camera frame into a layer and converts layer points into normalised
 * frame coordinates. The layer registers a frame observer with its session when it is made and
 * removes it when it is destroyed. A new frame only marks the layer for redrawing, and `draw`
 * later fetches whatever frame is newest then. `displayedFrameRect` is the single placement rule:
 * `draw` paints into it and `rectOfInterestForRect` inverts it, so the two agree on where the
 * frame lies.
 */
#include "platform/capture/CaptureVideoPreviewLayer.h"

#include <algorithm>
#include <cairo.h>

namespace platform {

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(std::shared_ptr<CaptureSession> session)
{
    auto layer = std::shared_ptr<CaptureVideoPreviewLayer>(new CaptureVideoPreviewLayer(std::move(session)));
    if (layer->m_session) {
        // The observer holds the layer weakly because the layer already holds the session, so a
        // strong capture in the session's observer list would keep both alive.
        std::weak_ptr<CaptureVideoPreviewLayer> weak = layer;
        layer->m_observer = layer->m_session->addFrameObserver([weak] {
            if (auto strong = weak.lock())
                strong->setNeedsDisplay();
        });
    }
    return layer;
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : m_session(std::move(session))
{
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer()
{
    // Zero means no observer was registered, which happens when there is no session. The session
    // hands out ids from 1.
    if (m_session && m_observer)
        m_session->removeFrameObserver(m_observer);
}

void CaptureVideoPreviewLayer::setVideoGravity(VideoGravity gravity)
{
    m_gravity = gravity;
    setNeedsDisplay();
}

Rect CaptureVideoPreviewLayer::displayedFrameRect(Size layerSize, Size frameSize, VideoGravity gravity)
{
    // An empty frame size, or Resize, fills the whole layer, which also keeps the divisions below
    // from dividing by zero.
    if (frameSize.width <= 0 || frameSize.height <= 0 || gravity == VideoGravity::Resize)
        return { 0, 0, layerSize.width, layerSize.height };
    double sx = layerSize.width / frameSize.width;
    double sy = layerSize.height / frameSize.height;
    // For example, a 300x300 layer and a 720x1280 frame give sx 0.417 and sy 0.234. Aspect takes
    // 0.234 and draws 168.75x300 at x 65.6, while Fill takes 0.417 and draws 300x533.3 at y
    // -116.7, cutting off the top and bottom.
    double scale = gravity == VideoGravity::ResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    double width = frameSize.width * scale;
    double height = frameSize.height * scale;
    return { (layerSize.width - width) / 2, (layerSize.height - height) / 2, width, height };
}

Rect CaptureVideoPreviewLayer::rectOfInterestForRect(const Rect& rect, Size layerSize, Size frameSize, VideoGravity gravity)
{
    Rect shown = displayedFrameRect(layerSize, frameSize, gravity);
    if (shown.width() <= 0 || shown.height() <= 0)
        return { 0, 0, 0, 0 };
    // This inverts the placement. Continuing the Fill example, the whole layer (0, 0, 300, 300)
    // maps to y 0.219 and height 0.5625 of the frame, and parts of `rect` outside the shown frame
    // fall outside 0...1.
    return { (rect.x() - shown.x()) / shown.width(), (rect.y() - shown.y()) / shown.height(),
        rect.width() / shown.width(), rect.height() / shown.height() };
}

Rect CaptureVideoPreviewLayer::metadataOutputRectOfInterestForRect(const Rect& rect) const
{
    auto frame = m_session ? m_session->newestFrame() : nullptr;
    return rectOfInterestForRect(rect, bounds().size, frame ? frame->size() : Size {}, m_gravity);
}

void CaptureVideoPreviewLayer::draw(cairo_t* cr) const
{
    auto frame = m_session ? m_session->newestFrame() : nullptr;
    if (!frame)
        return;
    // The frame's pixels are wrapped, not copied, using the frame's own stride.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(frame->data()), CAIRO_FORMAT_RGB24,
        frame->width(), frame->height(), frame->stride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // The surface borrows the frame's pixels: it keeps the frame for as long as anything (a recorded
    // drawing included) keeps the surface.
    static cairo_user_data_key_t frameKey;
    cairo_surface_set_user_data(surface, &frameKey, new std::shared_ptr<const VideoFrame>(frame),
        [](void* data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); });
    Rect shown = displayedFrameRect(bounds().size, frame->size(), m_gravity);
    cairo_save(cr);
    cairo_translate(cr, shown.x(), shown.y());
    // Maps frame pixels onto the shown rectangle, so one frame pixel covers shown.width / frame
    // width points.
    cairo_scale(cr, shown.width() / frame->width(), shown.height() / frame->height());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}
