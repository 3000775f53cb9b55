/*
 * Keeps the single simulated camera scene and turns it into frames. Every change goes through
 * `changed`, which stores the new frame and hands it to each observer. `show` reads and composes
 * its picture on a background queue and applies the result back on the main queue, while
 * `showNothing` composes the grey view at once. A request counter drops a slow read that a later
 * change has overtaken, so it is not shown.
 */
#include "platform/capture/SceneCamera.h"

#include "platform/capture/CameraPicture.h"
#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Image.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <map>

namespace platform {

namespace {

// This is the scene's main-thread state. `frame` is the composed frame for the current picture, or
// null until it is first needed.
struct Scene {
    std::optional<std::filesystem::path> picturePath;
    std::shared_ptr<Image> picture;
    bool full { false };
    std::shared_ptr<const VideoFrame> frame;
    std::map<uint64_t, std::function<void(std::shared_ptr<const VideoFrame>)>> observers;
    uint64_t nextObserver { 1 };
    // Counts changes asked for, so that a picture read after a later change is not shown.
    uint64_t requests { 0 };
};

Scene& scene()
{
    static Scene state;
    return state;
}

// The grey of an empty view: a mid grey, neither warm nor cold.
constexpr double sceneGrey = 0.5;
// The held-up picture's longer side, as a part of the frame's width.
constexpr double heldUpSide = 0.5;

void changed(std::shared_ptr<const VideoFrame> frame)
{
    auto& state = scene();
    state.frame = std::move(frame);
    // The observers are copied first, so an observer that starts or stops observing during the
    // call cannot disturb the loop.
    auto observers = state.observers;
    for (auto& [id, observer] : observers)
        observer(state.frame);
}

}

std::shared_ptr<const VideoFrame> SceneCamera::compose(const Image* picture, bool full, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, sceneGrey, sceneGrey, sceneGrey);
    cairo_paint(cr);
    // A missing picture, or one with no pixels, leaves plain grey.
    if (picture && picture->pixelWidth() > 0 && picture->pixelHeight() > 0) {
        double pw = picture->pixelWidth();
        double ph = picture->pixelHeight();
        double scale;
        if (full) {
            // When filling, a 200x100 picture in the 720x1280 frame takes max(3.6, 12.8) = 12.8,
            // so its height fills the frame and its sides are cut off.
            scale = std::max(width / pw, height / ph);
        } else {
            // When held up, the same picture takes 0.5 * 720 / 200 = 1.8 and is drawn 360x180 from
            // (180, 550). Its card adds 36 pixels on each side.
            scale = heldUpSide * width / std::max(pw, ph);
            // The card: a white border of a tenth of the picture's longer side.
            double border = 0.1 * std::max(pw, ph) * scale;
            cairo_rectangle(cr, (width - pw * scale) / 2 - border, (height - ph * scale) / 2 - border,
                pw * scale + 2 * border, ph * scale + 2 * border);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
        }
        cairo_save(cr);
        cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, picture->surface(), 0, 0);
        // Codes keep hard module edges when enlarged.
        cairo_pattern_set_filter(cairo_get_source(cr), scale >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // Flushing finishes the drawing in the surface's memory before that memory is read.
    cairo_surface_flush(surface);
    // Cairo's RGB24 is the same 32-bit layout as BGRx on a little-endian machine.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Rows are copied one by one because Cairo's stride may exceed width * 4, while
    // `VideoFrame::create` takes rows packed tightly.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 4, data + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
    cairo_surface_destroy(surface);
    return VideoFrame::create(width, height, std::move(pixels));
}

void SceneCamera::show(const std::filesystem::path& picture, bool full, std::function<void(Status)> completion)
{
    // The request number taken here is compared again on the main thread. Any later `show` or
    // `showNothing` raises the counter and makes this result stale.
    uint64_t request = ++scene().requests;
    BackgroundQueue::runOffMain([picture, full, request, completion = std::move(completion)]() mutable {
        auto image = CameraPicture::read(picture);
        std::shared_ptr<const VideoFrame> frame;
        // Composing also happens off the main thread, and only when the picture was read.
        if (image)
            frame = compose(image->get(), full, FrameWidth, FrameHeight);
        MainQueue::defer([picture, full, request, completion = std::move(completion), image = std::move(image), frame = std::move(frame)] {
            auto& state = scene();
            Status shown;
            // A read failure is reported before staleness, so a bad file is still named even when
            // another change overtook it.
            if (!image)
                shown = Status::failure(image.error());
            else if (state.requests != request)
                shown = Status::failure("another picture was shown, or none, before " + picture.string() + " had been read");
            // Only a result that neither failed nor went stale changes the scene and notifies the
            // observers.
            if (shown) {
                state.picturePath = picture;
                state.picture = *image;
                state.full = full;
                changed(frame);
            }
            if (completion)
                completion(shown);
        });
    });
}

void SceneCamera::showNothing()
{
    auto& state = scene();
    state.picturePath.reset();
    state.picture.reset();
    state.full = false;
    // Raising the counter here drops any `show` still being read.
    state.requests++;
    changed(compose(nullptr, false, FrameWidth, FrameHeight));
}

nlohmann::json SceneCamera::shows()
{
    auto& state = scene();
    return { { "picture", state.picturePath ? nlohmann::json(state.picturePath->string()) : nlohmann::json(nullptr) }, { "full", state.full } };
}

std::shared_ptr<const VideoFrame> SceneCamera::currentFrame()
{
    auto& state = scene();
    // The frame is composed lazily from the stored picture the first time it is asked for, and it
    // is kept until the next change.
    if (!state.frame)
        state.frame = compose(state.picture.get(), state.full, FrameWidth, FrameHeight);
    return state.frame;
}

uint64_t SceneCamera::observe(std::function<void(std::shared_ptr<const VideoFrame>)> observer)
{
    auto& state = scene();
    // Ids start at 1 and only count up, so a removed id is not handed out again.
    uint64_t id = state.nextObserver++;
    state.observers[id] = std::move(observer);
    return id;
}

void SceneCamera::stopObserving(uint64_t id)
{
    scene().observers.erase(id);
}

}
