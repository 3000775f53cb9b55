#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/foundation/Result.h"

#include <memory>

namespace platform {

// A camera made ready for a capture session. Making one fails, with a description fit for the user,
// when the user has not let the application use the camera or the camera cannot be reached.
class CaptureDeviceInput {
public:
    // Main thread (it reads the device settings).
    static Result<std::shared_ptr<CaptureDeviceInput>> deviceInputWithDevice(std::shared_ptr<CaptureDevice> device);

    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }

private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device);

    std::shared_ptr<CaptureDevice> m_device;
};

}
