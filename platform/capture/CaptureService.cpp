/*
 * Connects the cameras to the rest of the simulated phone at install time and answers the "camera"
 * control command. The command with no arguments builds a status object from the cameras, the
 * permission setting, the live sessions and the scene camera. The other forms show a picture,
 * clear it, or write the permission into the device settings.
 */
#include "platform/capture/CaptureService.h"

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/ClassLookup.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"

using nlohmann::json;

namespace platform {

void CaptureService::install()
{
    // A function-local flag makes later calls return at once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The capture session is what code looks up to learn whether the phone can capture at all; the
    // device's "missingClasses" can hide it.
    ClassLookup::registerClass<CaptureSession>("AVCaptureSession", [] { return CaptureSession::create(); });
    ControlCommands::registerCommand("camera", &CaptureService::runCommand);
    // The token is static so the observer can remove itself; the settings are checked on the first
    // launch notification only.
    static NotificationCenter::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ApplicationDidFinishLaunchingNotification, nullptr, [](const Notification&) {
            NotificationCenter::defaultCenter().removeObserver(token);
            CaptureDevice::checkSettings();
        });
}

uint64_t CaptureService::framesDelivered()
{
    return CaptureSession::totalFramesDelivered();
}

static json status()
{
    json devices = json::array();
    for (auto& device : CaptureDevice::devicesWithMediaType(MediaTypeVideo))
        devices.push_back(device->describe());
    // With no device folder the permission reads as granted. Settings that cannot be read put the
    // error text in its place.
    json permission = "granted";
    if (auto device = DeviceFolder::current()) {
        auto granted = CaptureDevice::accessGrantedFromSettings(device->settings().raw(), device->settings().filePath());
        permission = granted ? json(*granted ? "granted" : "denied") : json(granted.error());
    }
    bool running = false;
    json camera = nullptr;
    // When several sessions run with a camera, the last one in the list names the running camera.
    for (auto& session : CaptureSession::sessions()) {
        if (session->isRunning() && !session->inputs().empty()) {
            running = true;
            camera = session->inputs().front()->device()->uniqueID();
        }
    }
    return { { "devices", devices }, { "permission", permission }, { "running", running }, { "runningCamera", camera },
        { "shows", SceneCamera::shows() }, { "framesDelivered", CaptureService::framesDelivered() } };
}

void CaptureService::runCommand(const std::vector<std::string>& args, ControlResponder respond)
{
    if (args.empty()) {
        respond.ok(status());
        return;
    }
    if (args[0] == "show") {
        // "none" is matched before the file form so it is never taken as a file name.
        if (args.size() == 2 && args[1] == "none") {
            SceneCamera::showNothing();
            respond.ok(SceneCamera::shows());
            return;
        }
        bool full = args.size() == 3 && args[2] == "--full";
        // Accepts two arguments, or three when the third is "--full"; "show a.png --fast" or an
        // empty name gets the usage text.
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !full) || args[1].empty()) {
            respond.fail("usage: camera show FILE [--full] | camera show none");
            return;
        }
        std::filesystem::path picture = args[1];
        // A relative name is taken from the caller's working directory, not the application's.
        if (picture.is_relative())
            picture = respond.cwd() / picture;
        // The responder is copied into the callback, so the answer is sent whenever showing
        // finishes, after this function has returned.
        SceneCamera::show(picture, full, [respond](Status shown) {
            if (!shown)
                respond.fail(shown.error());
            else
                respond.ok(SceneCamera::shows());
        });
        return;
    }
    if (args[0] == "permission") {
        if (args.size() != 2 || (args[1] != "granted" && args[1] != "denied")) {
            respond.fail("usage: camera permission granted|denied");
            return;
        }
        auto device = DeviceFolder::current();
        if (!device) {
            respond.fail("no device folder is set up");
            return;
        }
        // Only the permission key is passed to the update; a failed write is reported and the
        // answer is not sent.
        if (auto updated = device->settings().update({ { "camera", { { "permission", args[1] } } } }); !updated) {
            respond.fail(updated.error());
            return;
        }
        respond.ok(json { { "permission", args[1] } });
        return;
    }
    respond.fail("usage: camera [show FILE [--full] | show none | permission granted|denied]");
}

}
