// CPU per second of camera preview, and memory over the run, for:
//  1. the capture layer: a scene camera holding a picture up, its session and preview layer (aspect
//     fill), the layer drawn on the main thread whenever it is asked to, into a 375 x 667 surface;
//  2. a bare GStreamer pipeline of the same source (the same scene frame through appsrc ! imagefreeze
//     at 30 frames per second into an appsink), each newest frame drawn the same way on the main loop.
// Each runs for a few seconds in turn, three times; the best CPU figure of each is compared. Memory is
// the resident set before and after each run: flat means frames are dropped, not queued.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/capture/SceneCamera.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Image.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <filesystem>
#include <mutex>
#include <string>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto runTime = std::chrono::seconds(3);
constexpr int rounds = 3;
constexpr int layerWidth = 375;
// The layer's size, which is also the size of the drawing surface that main creates.
constexpr int layerHeight = 667;

// This is the CPU time of every thread in the process, so GStreamer's streaming threads count as
// well as the main loop.
double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // substr(6) drops "VmRSS:", and stol skips the spaces and stops at " kB", so "VmRSS:
        // 51200 kB" gives 51200. A file without that line gives 0.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

struct Measure {
    double cpuPerSecond;
    int drawn;
    long memoryGrowthKiB;
};

// Turns the main loop for the run time and measures it.
Measure measure(const std::function<int()>& drawnSoFar)
{
    long memoryBefore = residentKiB();
    double cpuBefore = processSeconds();
    auto start = Clock::now();
    while (Clock::now() - start < runTime)
        MainQueue::iterate(true);
    // CPU time is divided by the measured wall time, because the last blocking iteration can run
    // past runTime. For example, 0.9 CPU seconds over 3.0 s gives 0.3.
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Memory growth is after minus before and can be negative.
    return { (processSeconds() - cpuBefore) / wall, drawnSoFar(), residentKiB() - memoryBefore };
}

// The same aspect-fill drawing for both sides.
void drawAspectFill(cairo_t* cr, const uint8_t* data, int width, int height, int stride)
{
    // Cairo wraps the caller's bytes without copying. RGB24 is 32 bits per pixel with the top byte
    // unused, and the bytes stay owned by the caller after the surface is destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(data), CAIRO_FORMAT_RGB24, width, height, stride);
    // The rect can extend past the 375 x 667 surface under aspect fill; cairo clips whatever falls
    // outside.
    Rect shown = CaptureVideoPreviewLayer::displayedFrameRect({ layerWidth, layerHeight }, { double(width), double(height) }, VideoGravity::ResizeAspectFill);
    cairo_save(cr);
    cairo_translate(cr, shown.x(), shown.y());
    cairo_scale(cr, shown.width() / width, shown.height() / height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

Measure ourPreview(cairo_t* cr)
{
    auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
    // Uses the first video device, which here is the scene camera that main has shown.
    auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
    auto session = CaptureSession::create();
    session->addInput(*input);
    auto layer = CaptureVideoPreviewLayer::layerWithSession(session);
    layer->setVideoGravity(VideoGravity::ResizeAspectFill);
    layer->setFrame({ 0, 0, layerWidth, layerHeight });
    int drawn = 0;
    // The window draws the layer when asked; here the drawing follows the same request.
    session->addFrameObserver([&] {
        layer->draw(cr);
        drawn++;
    });
    session->startRunning();
    auto result = measure([&] { return drawn; });
    session->stopRunning();
    return result;
}

// State shared by the appsink streaming thread and the main loop. newest is guarded by the mutex,
// pending lets at most one idle callback be queued, and cr and drawn are touched only on the main
// loop.
struct Bare {
    std::mutex mutex;
    GstSample* newest { nullptr };
    std::atomic<bool> pending { false };
    cairo_t* cr { nullptr };
    int drawn { 0 };
};

Measure barePipeline(cairo_t* cr)
{
    auto frame = SceneCamera::currentFrame();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* freeze = gst_element_factory_make("imagefreeze", nullptr);
    GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, freeze, rate, sink, nullptr);
    gst_element_link_many(source, freeze, rate, sink, nullptr);
    // A framerate of 0/1 marks a single still image. imagefreeze repeats it, and the capsfilter
    // fixes the repeat rate at SceneCamera::FramesPerSecond.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, frame->width(),
        "height", G_TYPE_INT, frame->height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    g_object_set(freeze, "is-live", TRUE, "allow-replace", TRUE, nullptr);
    GstCaps* rateCaps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, SceneCamera::FramesPerSecond, 1, nullptr);
    g_object_set(rate, "caps", rateCaps, nullptr);
    gst_caps_unref(rateCaps);
    // The sink holds at most one buffer, dropping older ones, and syncs to the clock, so samples
    // arrive at the set rate instead of as fast as the pipeline can run.
    g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);

    Bare bare;
    bare.cr = cr;
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appSink, gpointer data) {
        auto* state = static_cast<Bare*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appSink);
        {
            std::lock_guard lock(state->mutex);
            // Replacing newest releases the sample it held, so a frame that the main loop has not
            // drawn yet is dropped, not queued.
            if (state->newest)
                gst_sample_unref(state->newest);
            state->newest = sample;
        }
        // Only a sample that arrives with nothing queued adds an idle callback. pending is cleared
        // at the start of that callback, so a sample arriving during drawing queues the next one.
        if (!state->pending.exchange(true)) {
            g_idle_add([](gpointer data) -> gboolean {
                auto* state = static_cast<Bare*>(data);
                state->pending = false;
                GstSample* sample;
                {
                    std::lock_guard lock(state->mutex);
                    // Taking a reference under the lock lets drawing happen outside it, while the
                    // streaming thread is free to replace newest.
                    sample = state->newest ? gst_sample_ref(state->newest) : nullptr;
                }
                if (!sample)
                    return G_SOURCE_REMOVE;
                GstVideoInfo info;
                GstVideoFrame mapped;
                if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
                    drawAspectFill(state->cr, static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)), GST_VIDEO_FRAME_WIDTH(&mapped),
                        GST_VIDEO_FRAME_HEIGHT(&mapped), GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
                    gst_video_frame_unmap(&mapped);
                    state->drawn++;
                }
                gst_sample_unref(sample);
                return G_SOURCE_REMOVE;
            }, state);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &bare, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The buffer wraps the frame's bytes without copying. keep holds the frame alive until
    // GStreamer frees the buffer and the destroy callback deletes it.
    auto* keep = new std::shared_ptr<const VideoFrame>(frame);
    gsize size = static_cast<gsize>(frame->stride()) * frame->height();
    gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame->data()), size, 0, size, keep,
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); }));
    auto result = measure([&] { return bare.drawn; });
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Runs any idle callbacks still queued, which point at bare, before bare goes out of scope.
    while (MainQueue::iterate(false)) { }
    // The last sample the sink delivered is still held here.
    if (bare.newest)
        gst_sample_unref(bare.newest);
    gst_object_unref(pipeline);
    return result;
}

}

int main()
{
    gst_init(nullptr, nullptr);
    // A held-up picture, as in use: the scene with a 300 x 300 checkerboard in its middle.
    std::vector<uint8_t> board(300 * 300 * 4);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // Squares of 20 pixels alternate by the parity of x/20 + y/20: (0,0) is white at 255
            // and (20,0) is black at 0.
            uint8_t v = ((x / 20 + y / 20) % 2) ? 0 : 255;
            uint8_t* p = board.data() + (y * 300 + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    char folder[] = "/tmp/bench-capture-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::string picture = std::string(folder) + "/board.png";
    Image::imageWithRGBA(300, 300, board)->writePNG(picture);
    bool shown = false;
    SceneCamera::show(picture, false, [&](Status) { shown = true; });
    // The loop is turned until the show callback runs, so the scene is up before either side is
    // measured.
    while (!shown)
        MainQueue::iterate(true);

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layerWidth, layerHeight);
    cairo_t* cr = cairo_create(target);
    // The huge starting CPU figures make the first round replace both.
    Measure ours { 1e9, 0, 0 };
    Measure bare { 1e9, 0, 0 };
    // Each round measures the capture layer and then the bare pipeline, both drawing into the same
    // surface, so neither side is always measured first in a warmer process.
    for (int round = 0; round < rounds; ++round) {
        Measure a = ourPreview(cr);
        Measure b = barePipeline(cr);
        std::printf("round %d: capture layer %.3f CPU s/s (%d frames drawn, memory %+ld KiB); bare GStreamer %.3f CPU s/s (%d drawn, memory %+ld KiB)\n",
            round + 1, a.cpuPerSecond, a.drawn, a.memoryGrowthKiB, b.cpuPerSecond, b.drawn, b.memoryGrowthKiB);
        // The whole Measure of the cheapest round is kept, not only its CPU figure.
        if (a.cpuPerSecond < ours.cpuPerSecond)
            ours = a;
        if (b.cpuPerSecond < bare.cpuPerSecond)
            bare = b;
    }
    std::printf("preview CPU per second: capture layer %.3f, bare GStreamer %.3f, ratio %.2f\n", ours.cpuPerSecond, bare.cpuPerSecond,
        ours.cpuPerSecond / bare.cpuPerSecond);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    std::filesystem::remove_all(folder);
    return 0;
}
