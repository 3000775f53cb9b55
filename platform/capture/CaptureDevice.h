#pragma once

#include "platform/capture/PictureSequence.h"
#include "platform/foundation/Result.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The media type of cameras.
inline constexpr const char* MediaTypeVideo = "vide";

enum class CameraKind {
    Scene, // sees what `devicectl camera show` holds up, on a neutral grey background
    File,  // a PNG or JPEG still, or a numbered sequence of them, looped
    V4L2,  // a real webcam
};

// A camera of the simulated phone, as the device settings describe it:
//
//     "camera": {"permission": "granted" | "denied",
//                "devices": [{"kind": "scene"},
//                            {"kind": "file", "path": "frames/%03d.png", "fps": 10},
//                            {"kind": "v4l2", "device": "/dev/video0"}]}
//
// Without "devices" the phone has one scene camera at the back; `[]` means no camera. Relative paths
// are taken from the device folder. A "path" whose file name holds one number ("%03d") names a
// sequence (see PictureSequence); any other "%" is a plain character.
class CaptureDevice {
public:
    struct Description {
        CameraKind kind { CameraKind::Scene };
        std::string name;             // optional "name"; a default one otherwise
        std::filesystem::path path;   // File
        std::optional<PictureSequence> sequence; // File: the numbered sequence `path` names, if any
        std::string device;           // V4L2
        double fps { 30 };            // File sequences: "fps", default 10
    };

    static std::shared_ptr<CaptureDevice> create(Description description, std::string uniqueID);

    // The cameras of the current device for `mediaType` (only MediaTypeVideo has any). Main thread.
    // Settings that cannot be read give no camera, with one log line naming the file and the key.
    static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(const std::string& mediaType);

    // The cameras of a settings object; `base` resolves relative paths, `file` names the settings
    // in errors.
    static Result<std::vector<Description>> camerasFromSettings(const nlohmann::json& settings,
        const std::filesystem::path& base, const std::filesystem::path& file);
    // Whether the user lets the application use the camera ("camera.permission", default granted).
    static Result<bool> accessGrantedFromSettings(const nlohmann::json& settings, const std::filesystem::path& file);
    // Checks both keys of the current device; a failure is logged once, as one line.
    static Status checkSettings();

    const std::string& uniqueID() const { return m_uniqueID; }
    const std::string& localizedName() const { return m_description.name; }
    CameraKind kind() const { return m_description.kind; }
    const Description& description() const { return m_description; }
    bool hasMediaType(const std::string& mediaType) const { return mediaType == MediaTypeVideo; }
    // {"id", "kind", "name", and "path" or "device"} for `devicectl camera`.
    nlohmann::json describe() const;

private:
    CaptureDevice(Description description, std::string uniqueID);

    Description m_description;
    std::string m_uniqueID;
};

const char* cameraKindName(CameraKind kind);

}
