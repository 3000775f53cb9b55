#pragma once

#include "platform/device/ControlResponder.h"

#include <string>
#include <vector>

namespace platform {

// The cameras' part of the simulated phone: registers the capture session for the run-time class
// lookup (as "AVCaptureSession") and the control command "camera", and checks the device settings'
// "camera" key once the application has launched. Main thread.
//
//     camera                           devices, permission, running, what the scene shows, frames
//     camera show FILE [--full]        hold a picture up to the scene cameras (--full: the whole view)
//     camera show none                 grey again
//     camera permission granted|denied
class CaptureService {
public:
    // Idempotent.
    static void install();

    static void runCommand(const std::vector<std::string>& args, ControlResponder respond);
    // Frames delivered by every session since the application started.
    static uint64_t framesDelivered();
};

}
