/*
 * Turns a camera into a capture input only after two checks: the camera permission in the current
 * device folder's settings, and that the camera's picture file or video device exists. Each
 * refusal is a failure whose message names the camera, ready to show the user.
 */
#include "platform/capture/CaptureDeviceInput.h"

#include "platform/device/DeviceFolder.h"

#include <system_error>

namespace fs = std::filesystem;

namespace platform {

CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device)
    : m_device(std::move(device))
{
}

Result<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device)
{
    using R = Result<std::shared_ptr<CaptureDeviceInput>>;
    if (!device)
        return R::failure("No camera was given.");
    // Without a device folder there is nothing to check, so access counts as granted.
    if (auto folder = DeviceFolder::current()) {
        auto granted = CaptureDevice::accessGrantedFromSettings(folder->settings().raw(), folder->settings().filePath());
        if (!granted)
            return R::failure("Cannot use " + device->localizedName() + ": " + granted.error());
        if (!*granted)
            return R::failure("Cannot use " + device->localizedName() + ": this app is not authorized to use the camera.");
    }
    const auto& description = device->description();
    std::error_code error;
    // A numbered sequence is skipped here because its path is a pattern, not a file. The
    // error_code form does not throw; an error reads as no picture.
    if (description.kind == CameraKind::File && !description.sequence && !fs::is_regular_file(description.path, error))
        return R::failure("Cannot use " + device->localizedName() + ": there is no picture at " + description.path.string() + ".");
    // For a webcam only the node's existence is checked, not whether it opens.
    if (description.kind == CameraKind::V4L2 && !fs::exists(description.device, error))
        return R::failure("Cannot use " + device->localizedName() + ": there is no video device at " + description.device + ".");
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

}
