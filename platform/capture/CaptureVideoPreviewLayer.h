#pragma once

#include "platform/capture/CaptureSession.h"
#include "platform/uikit/Layer.h"

#include <memory>

namespace platform {

enum class VideoGravity {
    Resize,           // stretched over the layer
    ResizeAspect,     // whole frame shown, bars where the shapes differ
    ResizeAspectFill, // layer filled, the frame's overflow cut off
};

// Shows the newest frame of a session, drawn again whenever a new frame has arrived. Holds the session.
class CaptureVideoPreviewLayer : public Layer {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);
    ~CaptureVideoPreviewLayer() override;

    const std::shared_ptr<CaptureSession>& session() const { return m_session; }
    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity gravity);

    // `rect`, in this layer's coordinates, as a rectangle of the frame normalised to 0...1 (the
    // space of a metadata output's rectangle of interest), for the frame size and gravity of now.
    Rect metadataOutputRectOfInterestForRect(const Rect& rect) const;

    // Where a frame of `frameSize` pixels is drawn in a layer of `layerSize` points.
    static Rect displayedFrameRect(Size layerSize, Size frameSize, VideoGravity gravity);
    // The conversion above for given sizes; an unknown (empty) frame size counts as the layer's.
    static Rect rectOfInterestForRect(const Rect& rect, Size layerSize, Size frameSize, VideoGravity gravity);

    void draw(cairo_t* cr) const override;

private:
    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);

    std::shared_ptr<CaptureSession> m_session;
    VideoGravity m_gravity { VideoGravity::ResizeAspect };
    uint64_t m_observer { 0 };
};

}
