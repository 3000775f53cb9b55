/*
 * Checks the pure settings and geometry functions with data tables, without a device folder or a
 * running session. camerasFromSettings turns the camera settings into a list of cameras or an
 * error that names the settings file and the offending key. PictureSequence decides which file
 * paths number a sequence and builds the printf pattern for them. accessGrantedFromSettings reads
 * the permission. CaptureVideoPreviewLayer maps between layer rectangles and frame fractions for
 * each video gravity.
 */
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/capture/PictureSequence.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

// One row of the cameras table: either the expected kinds in order or, when errorKey is set, the
// key the error must name.
struct CamerasCase {
    const char* name;
    json settings;
    std::vector<std::string> kinds; // expected, in order
    const char* errorKey;           // expected key named in the error, or null
};

}

TEST(CaptureSettings, CamerasFromSettingsTable)
{
    // A missing camera key or missing devices gives one scene camera, but an explicit empty list
    // gives none. Errors name the full key path with its list index, for example
    // "camera.devices[1].kind" for the second device.
    const CamerasCase cases[] = {
        { "no camera key: one scene camera", json::object(), { "scene" }, nullptr },
        { "no devices: one scene camera", json { { "camera", { { "permission", "granted" } } } }, { "scene" }, nullptr },
        { "empty list: no camera", json { { "camera", { { "devices", json::array() } } } }, {}, nullptr },
        { "all three kinds", json { { "camera", { { "devices", { { { "kind", "file" }, { "path", "a.png" } }, { { "kind", "v4l2" } }, { { "kind", "scene" } } } } } } },
            { "file", "v4l2", "scene" }, nullptr },
        { "camera not an object", json { { "camera", 3 } }, {}, "\"camera\"" },
        { "devices not a list", json { { "camera", { { "devices", "scene" } } } }, {}, "\"camera.devices\"" },
        { "unknown kind", json { { "camera", { { "devices", { { { "kind", "scene" } }, { { "kind", "lidar" } } } } } } }, {}, "\"camera.devices[1].kind\"" },
        { "file without path", json { { "camera", { { "devices", { { { "kind", "file" } } } } } } }, {}, "\"camera.devices[0].path\"" },
        { "bad frame rate", json { { "camera", { { "devices", { { { "kind", "file" }, { "path", "%02d.png" }, { "fps", 0 } } } } } } }, {}, "\"camera.devices[0].fps\"" },
        { "empty webcam device", json { { "camera", { { "devices", { { { "kind", "v4l2" }, { "device", "" } } } } } } }, {}, "\"camera.devices[0].device\"" },
        { "two picture numbers", json { { "camera", { { "devices", { { { "kind", "file" }, { "path", "f%d-%03d.png" } } } } } } }, {}, "\"camera.devices[0].path\"" },
        { "sequence of GIF files", json { { "camera", { { "devices", { { { "kind", "scene" } }, { { "kind", "file" }, { "path", "seq/%03d.gif" } } } } } } }, {}, "\"camera.devices[1].path\"" },
        { "percent signs that are no number", json { { "camera", { { "devices", { { { "kind", "file" }, { "path", "100% done/%s%n%x.png" } } } } } } }, { "file" }, nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device folder is used to resolve relative paths, and the settings path is used in
        // error messages.
        auto cameras = CaptureDevice::camerasFromSettings(c.settings, "/device", "/device/settings.json");
        if (c.errorKey) {
            ASSERT_FALSE(cameras.ok());
            EXPECT_NE(cameras.error().find("/device/settings.json"), std::string::npos) << cameras.error();
            EXPECT_NE(cameras.error().find(c.errorKey), std::string::npos) << cameras.error();
            // Error rows stop here; their kinds column is empty.
            continue;
        }
        ASSERT_TRUE(cameras.ok()) << cameras.error();
        std::vector<std::string> kinds;
        for (auto& camera : *cameras)
            kinds.push_back(cameraKindName(camera.kind));
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(CaptureSettings, RelativePathsComeFromTheDeviceFolderAndWebcamsDefaultToVideo0)
{
    json settings { { "camera", { { "devices", { { { "kind", "file" }, { "path", "pictures/code.png" } }, { { "kind", "file" }, { "path", "/abs/seq%03d.jpg" }, { "fps", 12.5 } }, { { "kind", "v4l2" } } } } } } };
    auto cameras = CaptureDevice::camerasFromSettings(settings, "/device", "/device/settings.json");
    ASSERT_TRUE(cameras.ok()) << cameras.error();
    // A relative path is joined onto "/device"; a path with no fps gets 10.
    EXPECT_EQ((*cameras)[0].path, "/device/pictures/code.png");
    EXPECT_EQ((*cameras)[0].fps, 10);
    // An absolute path is kept as written, pattern included, and a fractional fps stays
    // fractional.
    EXPECT_EQ((*cameras)[1].path, "/abs/seq%03d.jpg");
    EXPECT_EQ((*cameras)[1].fps, 12.5);
    // A v4l2 camera without a device gets "/dev/video0".
    EXPECT_EQ((*cameras)[2].device, "/dev/video0");
}

// Only one "%d" or "%0Nd" in the file name numbers a sequence; every other "%" is a plain character,
// and stays one in the pattern handed to GStreamer.
TEST(CaptureSettings, PictureSequenceNamesTable)
{
    // One row of the sequence table: whether fromPath refuses the path, the file numbered 1, and
    // the printf pattern.
    struct {
        const char* path;
        bool refused;
        // For "/d/frames/%03d.png", fileAt(1) is "/d/frames/001.png".
        const char* second;  // the file numbered 1; null: not a sequence
        // Literal "%" signs are doubled, so "50% off" becomes "50%% off" while "%02d" stays as it
        // is.
        const char* pattern; // the printf pattern
    } cases[] = {
        { "/d/frames/%03d.png", false, "/d/frames/001.png", "/d/frames/%03d.png" },
        { "/d/f%d.JPG", false, "/d/f1.JPG", "/d/f%d.JPG" },
        { "/d/50% off/a%n%02d.png", false, "/d/50% off/a%n01.png", "/d/50%% off/a%%n%02d.png" },
        { "/d/100% done/%s%n%x.png", false, nullptr, nullptr },
        { "/d/50%.png", false, nullptr, nullptr },
        { "/d/%0d.png", false, nullptr, nullptr },
        { "/d/frames%03d/still.png", false, nullptr, nullptr },
        { "/d/%%d%02d.jpeg", true, nullptr, nullptr }, // "%%d" holds a number too: two of them
        { "/d/%03d.bmp", true, nullptr, nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto sequence = PictureSequence::fromPath(c.path);
        if (c.refused) {
            ASSERT_FALSE(sequence.ok());
            // A refusal names the path it refuses.
            EXPECT_NE(sequence.error().find(c.path), std::string::npos) << sequence.error();
            continue;
        }
        ASSERT_TRUE(sequence.ok()) << sequence.error();
        // fromPath yields an empty optional for a plain file path, and a value only for a
        // sequence.
        ASSERT_EQ(sequence->has_value(), c.second != nullptr);
        if (!c.second)
            continue;
        EXPECT_EQ((*sequence)->fileAt(1), c.second);
        EXPECT_EQ((*sequence)->printfPattern(), c.pattern);
    }
}

TEST(CaptureSettings, PermissionTable)
{
    // A missing permission means granted; any value other than "granted" or "denied", including
    // the boolean false, is an error.
    struct {
        json settings;
        std::optional<bool> granted; // absent: an error
    } cases[] = {
        { json::object(), true },
        { json { { "camera", { { "permission", "granted" } } } }, true },
        { json { { "camera", { { "permission", "denied" } } } }, false },
        { json { { "camera", { { "permission", "no" } } } }, std::nullopt },
        { json { { "camera", { { "permission", false } } } }, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.settings.dump());
        auto granted = CaptureDevice::accessGrantedFromSettings(c.settings, "/d/settings.json");
        if (!c.granted) {
            ASSERT_FALSE(granted.ok());
            // The error names the key "camera.permission".
            EXPECT_NE(granted.error().find("\"camera.permission\""), std::string::npos);
            continue;
        }
        ASSERT_TRUE(granted.ok());
        EXPECT_EQ(*granted, *c.granted);
    }
}

// Aspect fill: the frame covers the layer, centred, and a rectangle of the layer maps to the part of the
// frame shown under it.
TEST(PreviewGeometry, AspectFillAndRectOfInterestTable)
{
    // One geometry case: the frame drawn in the layer at shown, and the layer rectangle square
    // expressed as fractions of the frame.
    struct Case {
        const char* name;
        Size layer;
        Size frame;
        VideoGravity gravity;
        Rect shown;    // where the frame is drawn
        Rect square;   // a layer rectangle
        Rect interest; // ... normalised to the frame
    };
    // For 720×1280 on 320×568, aspect fill scales by 320/720, so the frame is about 568.9 points
    // tall and starts about 0.44 above the layer. The square's x is 48/320 = 0.15 and its width is
    // 224/320 = 0.7.
    const Case cases[] = {
        // The scene camera's portrait frame is a hair taller than the phone's screen, so the square
        // maps to nearly its own share of the screen.
        { "720x1280 on 320x568", { 320, 568 }, { 720, 1280 }, VideoGravity::ResizeAspectFill,
            { 0, (568 - 1280 * 320.0 / 720) / 2, 320, 1280 * 320.0 / 720 }, { 48, 172, 224, 224 },
            { 0.15, (172 - (568 - 1280 * 320.0 / 720) / 2) / (1280 * 320.0 / 720), 0.7, 224 / (1280 * 320.0 / 720) } },
        { "landscape webcam on a portrait screen", { 375, 667 }, { 1280, 720 }, VideoGravity::ResizeAspectFill,
            { (375 - 1280 * 667.0 / 720) / 2, 0, 1280 * 667.0 / 720, 667 }, { 56.25, 202.25, 262.5, 262.5 },
            { (56.25 - (375 - 1280 * 667.0 / 720) / 2) / (1280 * 667.0 / 720), 202.25 / 667, 262.5 / (1280 * 667.0 / 720), 262.5 / 667 } },
        { "square code picture, aspect fill", { 375, 667 }, { 300, 300 }, VideoGravity::ResizeAspectFill,
            { (375 - 667) / 2.0, 0, 667, 667 }, { 56.25, 202.25, 262.5, 262.5 },
            { (56.25 + 146) / 667, 202.25 / 667, 262.5 / 667, 262.5 / 667 } },
        { "square picture, aspect fit", { 375, 667 }, { 300, 300 }, VideoGravity::ResizeAspect,
            { 0, (667 - 375) / 2.0, 375, 375 }, { 0, 146, 375, 375 }, { 0, 0, 1, 1 } },
        { "stretched", { 320, 568 }, { 1280, 720 }, VideoGravity::Resize,
            { 0, 0, 320, 568 }, { 48, 172, 224, 224 }, { 0.15, 172.0 / 568, 0.7, 224.0 / 568 } },
        { "unknown frame size counts as the layer's", { 320, 568 }, { 0, 0 }, VideoGravity::ResizeAspectFill,
            { 0, 0, 320, 568 }, { 48, 172, 224, 224 }, { 0.15, 172.0 / 568, 0.7, 224.0 / 568 } },
    };
    // Every value is compared within 1e-9 because the expected values are computed in floating
    // point.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the aspect-fill square picture, the scale is the larger of 375/300 and 667/300, so
        // the picture is 667 wide and starts at (375 − 667)/2 = −146. That is why 146 is added
        // before dividing by 667.
        Rect shown = CaptureVideoPreviewLayer::displayedFrameRect(c.layer, c.frame, c.gravity);
        EXPECT_NEAR(shown.x(), c.shown.x(), 1e-9);
        EXPECT_NEAR(shown.y(), c.shown.y(), 1e-9);
        EXPECT_NEAR(shown.width(), c.shown.width(), 1e-9);
        EXPECT_NEAR(shown.height(), c.shown.height(), 1e-9);
        // In the aspect-fit case, the square sits exactly over the 375×375 picture at y = 146, so
        // it maps to {0, 0, 1, 1}; a 0×0 frame maps like the stretched case.
        Rect interest = CaptureVideoPreviewLayer::rectOfInterestForRect(c.square, c.layer, c.frame, c.gravity);
        EXPECT_NEAR(interest.x(), c.interest.x(), 1e-9);
        EXPECT_NEAR(interest.y(), c.interest.y(), 1e-9);
        EXPECT_NEAR(interest.width(), c.interest.width(), 1e-9);
        EXPECT_NEAR(interest.height(), c.interest.height(), 1e-9);
    }
}
