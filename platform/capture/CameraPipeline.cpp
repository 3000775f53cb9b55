/*
 * Builds and runs one GStreamer pipeline per camera description, all of it held in State. build
 * picks a front part by camera kind, each ending at videoconvert and an appsink: appsrc with
 * imagefreeze for scenes and stills, multifilesrc with a decoder for sequences, v4l2src with
 * decodebin for webcams. newSample wraps each sample without copying and calls onFrame. newSample
 * and busMessage both signal `changed`, which start() waits on for the first frame or first
 * failure. stop sets the pipeline to NULL and drops the scene observer, and the destructor
 * releases the pipeline.
 */
#include "platform/capture/CameraPipeline.h"

#include "platform/capture/CameraPicture.h"
#include "platform/capture/SceneCamera.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Image.h"

#include <atomic>
#include <cairo.h>
#include <condition_variable>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <mutex>

namespace platform {

namespace {

void initialiseGStreamer()
{
    static std::once_flag once;
    // call_once ensures GStreamer is initialised once for all pipelines. A failure is only logged;
    // create carries on afterwards.
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            Log::line(std::string("GStreamer cannot start: ") + (error ? error->message : "unknown error"));
            if (error)
                g_error_free(error);
        }
    });
}

// A GstBuffer that shares a frame's pixels instead of copying them.
GstBuffer* bufferForFrame(const std::shared_ptr<const VideoFrame>& frame)
{
    // A heap copy of the shared pointer keeps the frame alive until GStreamer frees the buffer;
    // the destroy callback then deletes it.
    auto* keep = new std::shared_ptr<const VideoFrame>(frame);
    // The whole plane is wrapped. For example, stride 2560 and height 720 give 1,843,200 bytes.
    gsize size = static_cast<gsize>(frame->stride()) * frame->height();
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame->data()), size, 0, size, keep,
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); });
}

GstCaps* bgrxCaps(int width, int height)
{
    // A 0/1 framerate sets no fixed rate; the rate comes from the capsfilter after imagefreeze.
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
}

// A still picture of a file as a frame.
Result<std::shared_ptr<const VideoFrame>> frameOfPicture(const std::filesystem::path& path)
{
    using R = Result<std::shared_ptr<const VideoFrame>>;
    auto image = CameraPicture::read(path);
    if (!image)
        return R::failure(image.error());
    // A size refusal from CameraPicture::read comes back as the failure; otherwise the frame takes
    // the image's own pixel size.
    return SceneCamera::compose(image->get(), true, (*image)->pixelWidth(), (*image)->pixelHeight());
}

}

struct CameraPipeline::State {
    CaptureDevice::Description camera;
    FrameHandler onFrame;
    GstElement* pipeline { nullptr };
    // Null for sequences and webcams, which is how startStill and pushPicture know to do nothing.
    GstElement* appSource { nullptr }; // scenes and stills
    GstElement* convert { nullptr };   // where a decoder's dynamic pad joins
    std::shared_ptr<const VideoFrame> still; // what appSource shows
    bool followsScene { false };
    // Zero means no scene observer is registered.
    uint64_t sceneObserver { 0 };
    bool running { false };

    std::mutex mutex;
    std::condition_variable changed;
    // firstFrame and failure are guarded by `mutex`; together they form the condition start()
    // waits on.
    bool firstFrame { false };
    std::string failure;
    // Atomic because it is incremented on the streaming thread; frames are numbered from 1.
    std::atomic<uint64_t> frames { 0 };

    ~State()
    {
        // The observer is stopped before the pipeline is torn down, so its callback cannot reach a
        // State being destroyed.
        if (sceneObserver)
            SceneCamera::stopObserving(sceneObserver);
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    GstElement* add(const char* factory)
    {
        // The bin takes the new element. A missing factory yields null, which every caller checks.
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (element)
            gst_bin_add(GST_BIN(pipeline), element);
        return element;
    }

    // True for the first failure, which is the one kept.
    bool fail(std::string reason)
    {
        std::lock_guard lock(mutex);
        bool first = failure.empty();
        if (first)
            failure = std::move(reason);
        // Notifies even when the reason is not kept, so a waiter always wakes.
        changed.notify_all();
        return first;
    }

    // The streaming thread: wraps the sample's pixels and hands them on. Nothing here waits.
    GstFlowReturn newSample(GstAppSink* sink)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstVideoInfo info;
        // On the heap because the frame outlives this call; the release lambda unmaps it and
        // unrefs the sample when the last frame reference goes.
        auto* mapped = new GstVideoFrame;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
            || !gst_video_frame_map(mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            delete mapped;
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        // The counter advances even if wrapping then fails, so numbers can skip.
        uint64_t number = ++frames;
        auto frame = VideoFrame::wrap(GST_VIDEO_FRAME_WIDTH(mapped), GST_VIDEO_FRAME_HEIGHT(mapped),
            GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0), static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0)),
            [mapped, sample] {
                gst_video_frame_unmap(mapped);
                delete mapped;
                gst_sample_unref(sample);
            },
            number);
        // The handler runs before firstFrame is set, so a successful start() means the handler has
        // already been given a frame.
        if (frame && onFrame)
            onFrame(std::move(frame));
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = !firstFrame;
            firstFrame = true;
        }
        // Notifies outside the lock, and only for the first frame.
        if (first)
            changed.notify_all();
        return GST_FLOW_OK;
    }

    // Any thread: errors end the wait for the first frame and are logged once started.
    GstBusSyncReply busMessage(GstMessage* message)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            std::string reason = error && error->message ? error->message : "unknown error";
            if (error)
                g_error_free(error);
            bool started;
            {
                std::lock_guard lock(mutex);
                // Errors before the first frame are not logged; start() returns them instead.
                started = firstFrame;
            }
            // An element's error is often followed by its source's "stream stopped": one line.
            if (fail(reason) && started)
                Log::line("Camera \"" + camera.name + "\" stopped: " + reason);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            fail("the camera's pictures ended");
        }
        // Each message is handled here and dropped, so nothing piles up on the bus.
        return GST_BUS_DROP;
    }

    // Builds source ! ... ! videoconvert ! appsink; the part before `convert` depends on the kind.
    Status build()
    {
        // Created first because add() puts every element into this bin.
        pipeline = gst_pipeline_new(nullptr);
        convert = add("videoconvert");
        GstElement* sink = add("appsink");
        if (!convert || !sink)
            return Status::failure("GStreamer's videoconvert or appsink element is missing");
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        // With max-buffers 1 and drop set, only the newest frame is kept. sync paces frames by the
        // clock, and disabling last-sample stops the sink holding an extra sample.
        g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample", FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* appSink, gpointer data) { return static_cast<State*>(data)->newSample(appSink); };
        // Passing `this` relies on State outliving the pipeline's streaming, which its destructor
        // ensures by setting NULL first.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_element_link(convert, sink);

        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, [](GstBus*, GstMessage* message, gpointer data) {
            return static_cast<State*>(data)->busMessage(message);
        }, this, nullptr);
        gst_object_unref(bus);

        switch (camera.kind) {
        case CameraKind::Scene:
            return buildStill(SceneCamera::currentFrame(), true);
        case CameraKind::File: {
            if (camera.sequence)
                return buildSequence(*camera.sequence);
            auto picture = frameOfPicture(camera.path);
            if (!picture)
                return Status::failure(picture.error());
            return buildStill(std::move(*picture), false);
        }
        case CameraKind::V4L2:
            return buildWebcam();
        }
        // Reached only for a kind value outside those handled above.
        return Status::failure("unknown camera kind");
    }

    // appsrc ! imagefreeze ! framerate: the same picture at 30 frames per second, replaced whenever
    // a new one is pushed. Repeating a buffer copies no pixels.
    Status buildStill(std::shared_ptr<const VideoFrame> picture, bool followScene)
    {
        if (!picture)
            return Status::failure("there is no picture at " + camera.path.string());
        appSource = add("appsrc");
        GstElement* freeze = add("imagefreeze");
        GstElement* rate = add("capsfilter");
        if (!appSource || !freeze || !rate)
            return Status::failure("GStreamer's appsrc or imagefreeze element is missing");
        GstCaps* caps = bgrxCaps(picture->width(), picture->height());
        // appsrc itself is not live. imagefreeze is live and repeats its picture, and
        // allow-replace lets a pushed picture replace the frozen one.
        g_object_set(appSource, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
        gst_caps_unref(caps);
        g_object_set(freeze, "is-live", TRUE, "allow-replace", TRUE, nullptr);
        // Forces SceneCamera::FramesPerSecond as the output rate.
        GstCaps* rateCaps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, SceneCamera::FramesPerSecond, 1, nullptr);
        g_object_set(rate, "caps", rateCaps, nullptr);
        gst_caps_unref(rateCaps);
        if (!gst_element_link_many(appSource, freeze, rate, convert, nullptr))
            return Status::failure("the still-picture pipeline cannot be linked");
        // Kept only once linking has succeeded.
        still = std::move(picture);
        followsScene = followScene;
        return Status::success();
    }

    // Main thread, once playing: the source takes pictures only then.
    void startStill()
    {
        if (!appSource)
            return;
        if (followsScene) {
            // Refreshed at start because the scene may have changed since build.
            still = SceneCamera::currentFrame();
            // Registered only once per run; stop() clears it, so the next start registers again.
            if (!sceneObserver)
                sceneObserver = SceneCamera::observe([this](std::shared_ptr<const VideoFrame> scene) { pushPicture(scene); });
        }
        pushPicture(still);
    }

    void pushPicture(const std::shared_ptr<const VideoFrame>& picture)
    {
        if (!appSource || !picture)
            return;
        still = picture;
        // Caps are set on every push so a picture of a new size is renegotiated.
        GstCaps* caps = bgrxCaps(picture->width(), picture->height());
        g_object_set(appSource, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_app_src_push_buffer(GST_APP_SRC(appSource), bufferForFrame(picture));
    }

    // multifilesrc ! pngdec|jpegdec: a numbered sequence of pictures, looped, at the camera's rate.
    // Each file's header is checked before its decoder sees it.
    Status buildSequence(const PictureSequence& sequence)
    {
        // Sequences are numbered from 0 or from 1.
        int first = -1;
        // Index 0 is tried before 1, so 0 wins when both files exist.
        for (int index : { 0, 1 }) {
            std::error_code error;
            if (std::filesystem::is_regular_file(sequence.fileAt(index), error)) {
                first = index;
                break;
            }
        }
        if (first < 0)
            return Status::failure("no picture of the sequence " + camera.path.string() + " exists (numbered from 0 or 1)");
        GstElement* source = add("multifilesrc");
        GstElement* decoder = add(sequence.isPNG() ? "pngdec" : "jpegdec");
        if (!source || !decoder)
            return Status::failure("GStreamer's multifilesrc or picture decoder is missing");
        int numerator = 0;
        int denominator = 1;
        // Converts the rate to a fraction, for example 10 becomes 10/1 and 12.5 becomes 25/2.
        gst_util_double_to_fraction(camera.fps, &numerator, &denominator);
        GstCaps* caps = gst_caps_new_simple(sequence.isPNG() ? "image/png" : "image/jpeg", "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
        // multifilesrc formats its location with the index: the pattern holds that one conversion.
        g_object_set(source, "location", sequence.printfPattern().c_str(), "index", first, "start-index", first, "loop", TRUE, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (!gst_element_link_many(source, decoder, convert, nullptr))
            return Status::failure("the picture-sequence pipeline cannot be linked");
        // The probe on the decoder's sink pad sees every file before it is decoded.
        GstPad* pad = gst_element_get_static_pad(decoder, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad* probed, GstPadProbeInfo* info, gpointer data) {
            return static_cast<State*>(data)->checkSequenceFile(probed, info);
        }, this, nullptr);
        gst_object_unref(pad);
        return Status::success();
    }

    // The streaming thread: one file of a sequence, whole, on its way to the decoder. A picture too
    // large for a camera is an error of the decoder, posted before a pixel of it is decoded.
    GstPadProbeReturn checkSequenceFile(GstPad* pad, GstPadProbeInfo* info)
    {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        // A buffer that cannot be mapped passes unchecked.
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        Status allowed = CameraPicture::checkEncoded(map.data, map.size, "in the sequence " + camera.path.string());
        gst_buffer_unmap(buffer, &map);
        if (allowed)
            return GST_PAD_PROBE_OK;
        GstObject* decoder = gst_pad_get_parent(pad);
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, allowed.error().c_str());
        // Posted as the decoder's own decode error, so busMessage records it like any other.
        gst_element_post_message(GST_ELEMENT(decoder), gst_message_new_error(decoder, error, nullptr));
        g_error_free(error);
        gst_object_unref(decoder);
        // Returning HANDLED makes the probe own the buffer, so it is released here; the flow error
        // stops streaming.
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
        return GST_PAD_PROBE_HANDLED;
    }

    // v4l2src ! decodebin: a real webcam, raw or compressed.
    Status buildWebcam()
    {
        GstElement* source = add("v4l2src");
        GstElement* decoder = add("decodebin");
        if (!source || !decoder)
            return Status::failure("GStreamer's v4l2src or decodebin element is missing (gstreamer1.0-plugins-good)");
        g_object_set(source, "device", camera.device.c_str(), nullptr);
        if (!gst_element_link(source, decoder))
            return Status::failure("the webcam pipeline cannot be linked");
        // decodebin adds its output pads only once the stream type is known. Only the first pad is
        // linked to convert.
        g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
            auto* state = static_cast<State*>(data);
            GstPad* sinkPad = gst_element_get_static_pad(state->convert, "sink");
            if (!gst_pad_is_linked(sinkPad))
                gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
        }), this);
        return Status::success();
    }
};

Result<std::unique_ptr<CameraPipeline>> CameraPipeline::create(const CaptureDevice::Description& camera, FrameHandler onFrame)
{
    using R = Result<std::unique_ptr<CameraPipeline>>;
    // Initialised before any element is made.
    initialiseGStreamer();
    auto state = std::make_unique<State>();
    state->camera = camera;
    state->onFrame = std::move(onFrame);
    // On failure the State is destroyed, and its destructor sets the partly built pipeline to NULL
    // and frees it.
    if (auto built = state->build(); !built)
        return R::failure(built.error());
    return std::unique_ptr<CameraPipeline>(new CameraPipeline(std::move(state)));
}

CameraPipeline::CameraPipeline(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

CameraPipeline::~CameraPipeline()
{
    stop();
}

Status CameraPipeline::start(std::chrono::milliseconds timeout)
{
    auto& state = *m_state;
    // An already running pipeline returns success without waiting again.
    if (state.running)
        return Status::success();
    {
        std::lock_guard lock(state.mutex);
        // Cleared so that a restart waits for a fresh frame and keeps a fresh failure.
        state.firstFrame = false;
        state.failure.clear();
    }
    if (gst_element_set_state(state.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        state.fail("the camera's source refused to play");
    else
        state.startStill();
    std::string failure;
    {
        std::unique_lock lock(state.mutex);
        // Wakes on either condition. done is false only when the timeout passes first.
        bool done = state.changed.wait_for(lock, timeout, [&] { return state.firstFrame || !state.failure.empty(); });
        if (!done)
            failure = "no picture came within " + std::to_string(timeout.count()) + " ms";
        else if (!state.firstFrame)
            failure = state.failure;
    }
    if (!failure.empty()) {
        // Stopped on failure so no streaming thread outlives a failed start.
        stop();
        return Status::failure(failure);
    }
    state.running = true;
    return Status::success();
}

void CameraPipeline::stop()
{
    if (!m_state->pipeline)
        return;
    if (m_state->sceneObserver) {
        SceneCamera::stopObserving(m_state->sceneObserver);
        m_state->sceneObserver = 0;
    }
    // Setting the state to NULL joins the streaming threads.
    gst_element_set_state(m_state->pipeline, GST_STATE_NULL);
    m_state->running = false;
}

bool CameraPipeline::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    // A bus error after start makes this false even though stop() was never called.
    return m_state->running && m_state->failure.empty();
}

}
