/*
 * Turns the device folder's settings JSON into camera descriptions and CaptureDevice objects.
 * camerasFromSettings checks the "camera.devices" list and yields one Description per entry, or a
 * single "Back Camera" when the list is absent. accessGrantedFromSettings reads
 * "camera.permission". checkSettings runs both and logs the first error, while
 * devicesWithMediaType numbers the cameras into devices and describe reports one back as JSON.
 */
#include "platform/capture/CaptureDevice.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

const char* cameraKindName(CameraKind kind)
{
    switch (kind) {
    case CameraKind::Scene:
        return "scene";
    case CameraKind::File:
        return "file";
    case CameraKind::V4L2:
        return "v4l2";
    }
    // Reached only for values outside the enum.
    return "scene";
}

std::shared_ptr<CaptureDevice> CaptureDevice::create(Description description, std::string uniqueID)
{
    return std::shared_ptr<CaptureDevice>(new CaptureDevice(std::move(description), std::move(uniqueID)));
}

CaptureDevice::CaptureDevice(Description description, std::string uniqueID)
    : m_description(std::move(description))
    , m_uniqueID(std::move(uniqueID))
{
}

static std::string settingsError(const fs::path& file, const std::string& key, const std::string& message)
{
    // For example, this yields: the device settings /x/settings.json: "camera.devices[0].fps" must
    // be ...
    return "the device settings " + file.string() + ": \"" + key + "\" " + message;
}

Result<std::vector<CaptureDevice::Description>> CaptureDevice::camerasFromSettings(const json& settings, const fs::path& base, const fs::path& file)
{
    using R = Result<std::vector<Description>>;
    std::vector<Description> cameras;
    auto camera = settings.is_object() ? settings.find("camera") : settings.end();
    // Settings that are not an object, or a missing or null "camera", give one default camera.
    if (!settings.is_object() || camera == settings.end() || camera->is_null()) {
        cameras.push_back({});
        cameras.back().name = "Back Camera";
        return cameras;
    }
    if (!camera->is_object())
        return R::failure(settingsError(file, "camera", "must be an object"));
    auto devices = camera->find("devices");
    // A missing or null "devices" gives the same single default camera.
    if (devices == camera->end() || devices->is_null()) {
        cameras.push_back({});
        cameras.back().name = "Back Camera";
        return cameras;
    }
    if (!devices->is_array())
        return R::failure(settingsError(file, "camera.devices", "must be a list of cameras"));
    // The first bad entry ends the whole read, with its index in the key, such as
    // camera.devices[2].kind.
    for (size_t i = 0; i < devices->size(); ++i) {
        const json& entry = (*devices)[i];
        std::string key = "camera.devices[" + std::to_string(i) + "]";
        if (!entry.is_object())
            return R::failure(settingsError(file, key, "must be an object with a \"kind\""));
        Description description;
        auto kind = entry.find("kind");
        if (kind == entry.end() || !kind->is_string())
            return R::failure(settingsError(file, key + ".kind", "must be \"scene\", \"file\" or \"v4l2\""));
        if (*kind == "scene") {
            description.kind = CameraKind::Scene;
            description.name = "Back Camera";
        } else if (*kind == "file") {
            description.kind = CameraKind::File;
            auto path = entry.find("path");
            if (path == entry.end() || !path->is_string() || path->get<std::string>().empty())
                return R::failure(settingsError(file, key + ".path", "must name a PNG or JPEG file or a numbered sequence (\"frames/%03d.png\")"));
            description.path = fs::path(path->get<std::string>());
            // A relative path is resolved against the device folder path passed as `base`.
            if (description.path.is_relative())
                description.path = base / description.path;
            // PictureSequence::fromPath decides between a single picture and a numbered sequence;
            // its error is reported under the path key.
            auto sequence = PictureSequence::fromPath(description.path);
            if (!sequence)
                return R::failure(settingsError(file, key + ".path", sequence.error()));
            description.sequence = std::move(*sequence);
            // Defaults to 10 frames per second. The allowed range is above 0 up to 240, so 0 is
            // refused and 240 accepted.
            description.fps = 10;
            if (auto fps = entry.find("fps"); fps != entry.end()) {
                if (!fps->is_number() || fps->get<double>() <= 0 || fps->get<double>() > 240)
                    return R::failure(settingsError(file, key + ".fps", "must be a number of frames per second above 0 and at most 240"));
                description.fps = fps->get<double>();
            }
            // For example, the path shots/desk.jpg gives "File Camera (desk.jpg)".
            description.name = "File Camera (" + description.path.filename().string() + ")";
        } else if (*kind == "v4l2") {
            description.kind = CameraKind::V4L2;
            auto device = entry.find("device");
            // A missing "device" falls back to /dev/video0; one that is present but empty or not a
            // string is an error.
            if (device == entry.end())
                description.device = "/dev/video0";
            else if (!device->is_string() || device->get<std::string>().empty())
                return R::failure(settingsError(file, key + ".device", "must name a video device such as \"/dev/video0\""));
            else
                description.device = device->get<std::string>();
            description.name = "Webcam (" + description.device + ")";
        } else {
            return R::failure(settingsError(file, key + ".kind", "must be \"scene\", \"file\" or \"v4l2\""));
        }
        // An explicit name overrides the generated one for every kind.
        if (auto name = entry.find("name"); name != entry.end()) {
            if (!name->is_string())
                return R::failure(settingsError(file, key + ".name", "must be a text"));
            description.name = name->get<std::string>();
        }
        cameras.push_back(std::move(description));
    }
    return cameras;
}

Result<bool> CaptureDevice::accessGrantedFromSettings(const json& settings, const fs::path& file)
{
    auto camera = settings.is_object() ? settings.find("camera") : settings.end();
    if (!settings.is_object() || camera == settings.end() || camera->is_null())
        return true;
    if (!camera->is_object())
        return Result<bool>::failure(settingsError(file, "camera", "must be an object"));
    auto permission = camera->find("permission");
    // A missing or null permission counts as granted.
    if (permission == camera->end() || permission->is_null())
        return true;
    // A non-string value matches neither text and ends in the failure below.
    if (*permission == "granted")
        return true;
    if (*permission == "denied")
        return false;
    return Result<bool>::failure(settingsError(file, "camera.permission", "must be \"granted\" or \"denied\""));
}

Status CaptureDevice::checkSettings()
{
    auto device = DeviceFolder::current();
    // Without a device folder there is nothing to check.
    if (!device)
        return Status::success();
    const auto& settings = device->settings();
    auto cameras = camerasFromSettings(settings.raw(), device->path(), settings.filePath());
    if (!cameras) {
        Log::line(cameras.error());
        return Status::failure(cameras.error());
    }
    auto access = accessGrantedFromSettings(settings.raw(), settings.filePath());
    if (!access) {
        Log::line(access.error());
        return Status::failure(access.error());
    }
    return Status::success();
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(const std::string& mediaType)
{
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    // Only video yields devices; any other media type gives an empty list.
    if (mediaType != MediaTypeVideo)
        return devices;
    std::vector<Description> cameras;
    if (auto device = DeviceFolder::current()) {
        const auto& settings = device->settings();
        auto read = camerasFromSettings(settings.raw(), device->path(), settings.filePath());
        if (!read) {
            Log::line(read.error());
            return devices;
        }
        cameras = std::move(*read);
    } else {
        // No device folder (a test without one): the default phone.
        cameras = std::move(*camerasFromSettings(json::object(), {}, {}));
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        // The index counts all entries regardless of kind, so a file camera listed second becomes
        // "file-1".
        std::string id = std::string(cameraKindName(cameras[i].kind)) + "-" + std::to_string(i);
        devices.push_back(create(std::move(cameras[i]), std::move(id)));
    }
    return devices;
}

json CaptureDevice::describe() const
{
    nlohmann::json value { { "id", m_uniqueID }, { "kind", cameraKindName(m_description.kind) }, { "name", m_description.name } };
    // Only file cameras report path and fps, and only webcams report device.
    if (m_description.kind == CameraKind::File) {
        value["path"] = m_description.path.string();
        value["fps"] = m_description.fps;
    }
    if (m_description.kind == CameraKind::V4L2)
        value["device"] = m_description.device;
    return value;
}

}
