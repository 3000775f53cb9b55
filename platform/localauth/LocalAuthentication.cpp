/*
 * Wires the local-authentication service into the platform and answers the key chain's
 * user-presence check. The check queues a key-chain prompt, blocks the calling thread on a promise
 * until the prompt answers, and maps that answer to an OSStatus.
 */
#include "platform/localauth/LocalAuthentication.h"

#include "platform/device/ControlCommands.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/localauth/AuthenticationPrompts.h"
#include "platform/localauth/BiometryCommand.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/localauth/LAContext.h"
#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/security/Keychain.h"
#include "platform/uikit/Application.h"

#include <future>

namespace platform {

void LocalAuthentication::install()
{
    // A second call returns here, so the class, the command, the handler and the observers are
    // each registered once per process.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    LAContext::registerClass();
    ControlCommands::registerCommand("biometry", &BiometryCommand::run);
    Keychain::setUserPresenceHandler(&LocalAuthentication::checkUserPresence);
    NotificationCenter::defaultCenter().addObserver(ApplicationWillTerminateNotification, nullptr,
        [](const Notification&) { AuthenticationPrompts::endAll(); });
    // The device's biometry settings are read at launch, so that a value of the wrong kind is named
    // then rather than at the first fingerprint call.
    NotificationCenter::defaultCenter().addObserver(ApplicationDidFinishLaunchingNotification, nullptr,
        [](const Notification&) { BiometrySensor::current(); });
}

OSStatus LocalAuthentication::checkUserPresence(const SecAccessControl&, const std::string& prompt)
{
    if (MainQueue::isMainThread()) {
        Log::line("An item guarded by user presence was read on the main thread; no prompt can be shown there.");
        return errSecInteractionNotAllowed;
    }
    auto state = BiometrySensor::current();
    bool fingerUsable = !BiometrySensor::unavailability(state);
    // With neither a usable finger nor a passcode there is nothing to prompt for, so the check
    // fails without showing a prompt.
    if (!fingerUsable && !state.passcodeSet)
        return errSecAuthFailed;

    // The done callback shares ownership of the promise, so setting it does not depend on this
    // frame's variables.
    auto answered = std::make_shared<std::promise<PromptAnswer>>();
    auto future = answered->get_future();
    PromptRequest request;
    request.kind = PromptRequest::Kind::KeychainItem;
    request.reason = prompt;
    request.takesFingerprint = fingerUsable;
    request.offersPasscode = state.passcodeSet;
    request.done = [answered](PromptAnswer answer) { answered->set_value(answer); };
    AuthenticationPrompts::enqueue(std::move(request));

    PromptAnswer answer;
    {
        // Marks this background thread as blocked while it waits; future.get() returns only once
        // the prompt calls done.
        BackgroundQueue::BlockingScope waitingForTheUser;
        answer = future.get();
    }
    // A finger or the passcode succeeds and a finger that does not match fails. Cancel, fallback
    // and system cancel all fall through to errSecUserCanceled.
    switch (answer) {
    case PromptAnswer::Match:
    case PromptAnswer::Passcode:
        return errSecSuccess;
    case PromptAnswer::NoMatch:
        return errSecAuthFailed;
    case PromptAnswer::Cancel:
    case PromptAnswer::Fallback:
    case PromptAnswer::SystemCancel:
        break;
    }
    return errSecUserCanceled;
}

}
