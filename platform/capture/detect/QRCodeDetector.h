#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Finds QR codes, and only QR codes, in one camera frame, within a rectangle of interest, with
// ZXing-cpp. A code counts only when it lies inside the rectangle: the frame is cropped to it before
// anything is looked for. Each code found carries its text, or none when its payload is not text
// (decided by the decoder's content type, never by guessing from the bytes), and where it lies.
//
// How the capture side calls it: the metadata output keeps only the newest camera frame and, whenever
// the serial queue "scanQR" (made once per scanning screen) is free, runs `detect` there on that
// frame, one frame at a time, off the main thread; frames that arrive meanwhile replace the waiting
// one, so detection never falls behind the camera. A camera frame (BGRx, `stride` bytes per row) and
// the output's rectangle of interest (already normalised to the frame, after any rotation or
// mirroring of the preview) go in unchanged:
//
//     auto codes = QRCodeDetector::detect({ frame->data(), frame->width(), frame->height(), frame->stride(),
//         QRCodeDetector::PixelFormat::BGRx }, { roi.origin.x, roi.origin.y, roi.size.width, roi.size.height });
//
// The frame's memory must stay valid and unchanged until `detect` returns; nothing of it is kept.
// `detect` keeps no state and may run on any thread, several at once. The callback on "scanQR" then
// takes the first code of the list, ignores it when it has no text, and hops to the main thread with
// the text.
class QRCodeDetector {
public:
    enum class PixelFormat {
        Grey, // 1 byte per pixel
        RGB,  // 3 bytes: red, green, blue
        RGBA, // 4 bytes: red, green, blue, alpha (alpha ignored)
        BGRx, // 4 bytes: blue, green, red, unused
    };

    // One frame in memory, not owned. `stride` is the number of bytes from one row to the next; 0
    // means rows follow one another with no padding.
    struct Frame {
        const uint8_t* data { nullptr };
        int width { 0 };
        int height { 0 };
        int stride { 0 };
        PixelFormat format { PixelFormat::Grey };
    };

    // A rectangle in fractions (0 to 1) of the frame's width and height, from its top-left corner.
    struct Rect {
        double x { 0 };
        double y { 0 };
        double width { 1 };
        double height { 1 };
    };

    struct Point {
        int x { 0 };
        int y { 0 };
    };

    struct Code {
        // The decoded text (UTF-8); absent when the payload is binary or mixed, or in a character set
        // that cannot be turned into text.
        std::optional<std::string> text;
        // The code's corners in frame pixels: its own top-left, top-right, bottom-right and
        // bottom-left, whichever way it is turned.
        std::array<Point, 4> corners;
        // The smallest upright rectangle around the corners, in fractions of the frame.
        Rect bounds;
    };

    // The QR codes inside `rectOfInterest` of `frame`, in reading order: by their centres from top to
    // bottom, then from left to right. The rectangle is clipped to the frame; an empty rectangle, or
    // a frame without pixels, finds nothing.
    static std::vector<Code> detect(const Frame& frame, const Rect& rectOfInterest);
    // The same over the whole frame.
    static std::vector<Code> detect(const Frame& frame);
};

}
