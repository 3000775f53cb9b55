/*
 * Implements LAContext on top of the simulated sensor. Each check reads the device's biometry
 * state afresh through BiometrySensor::current and judges it per policy. Evaluation hands a
 * PromptRequest to AuthenticationPrompts and turns the prompt's answer into the reply on a
 * background queue. The mutex guards the fallback title and the remembered domain state, which a
 * successful biometric check and every successful prompt refresh.
 */
#include "platform/localauth/LAContext.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/ClassLookup.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/localauth/AuthenticationPrompts.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/runloop/BackgroundQueue.h"

namespace platform {

namespace {

// The device's system version, or "12.0" when no device folder is current, so version checks still
// answer.
std::string systemVersion()
{
    auto device = DeviceFolder::current();
    return device ? device->settings().systemVersion() : std::string("12.0");
}

// The system's reply queue: replies never run on the thread that asked, nor on the main thread.
void replyLater(LAContext::Reply reply, bool success, std::optional<Error> error)
{
    // An empty reply is dropped and nothing is queued.
    if (!reply)
        return;
    BackgroundQueue::runOffMain([reply = std::move(reply), success, error = std::move(error)] { reply(success, error); });
}

// The passcode policy needs only a passcode, while the biometric policy goes through the sensor's
// ordered checks. So a device with a passcode but no sensor passes policy 2 and fails policy 1
// with LAErrorBiometryNotAvailable.
std::optional<LAError> unavailability(LAPolicy policy, const BiometryState& state)
{
    if (policy == LAPolicyDeviceOwnerAuthentication)
        return state.passcodeSet ? std::nullopt : std::optional(LAErrorPasscodeNotSet);
    return BiometrySensor::unavailability(state);
}

}

std::shared_ptr<LAContext> LAContext::create()
{
    return std::shared_ptr<LAContext>(new LAContext);
}

void LAContext::registerClass()
{
    ClassLookup::registerClass<LAContext>("LAContext", [] { return LAContext::create(); });
}

LAContext::~LAContext() = default;

bool LAContext::canEvaluatePolicy(LAPolicy policy, std::optional<Error>* error)
{
    // Cleared first, so a caller reusing one error slot never keeps a stale error after a success.
    if (error)
        error->reset();
    // Any other number, such as 3, is refused as an invalid context before the settings are read.
    if (policy != LAPolicyDeviceOwnerAuthenticationWithBiometrics && policy != LAPolicyDeviceOwnerAuthentication) {
        if (error)
            *error = Error::make(LAErrorDomain, LAErrorInvalidContext, "Unknown policy: " + std::to_string(policy));
        return false;
    }
    auto state = BiometrySensor::current();
    if (auto reason = unavailability(policy, state)) {
        if (error)
            *error = makeLAError(*reason);
        return false;
    }
    // Only the biometric policy refreshes the domain state here; a passing check of the passcode
    // policy leaves it unchanged.
    if (policy == LAPolicyDeviceOwnerAuthenticationWithBiometrics) {
        std::lock_guard lock(m_mutex);
        m_domainState = BiometrySensor::domainState(state);
    }
    return true;
}

void LAContext::evaluatePolicy(LAPolicy policy, const std::string& localizedReason, Reply reply)
{
    std::optional<Error> error;
    // A policy that cannot be evaluated replies with its reason through the queue, and no prompt
    // is shown.
    if (!canEvaluatePolicy(policy, &error)) {
        replyLater(std::move(reply), false, std::move(error));
        return;
    }
    auto state = BiometrySensor::current();
    // Judged by the biometric rules even under the passcode policy, so that prompt takes a finger
    // only when the sensor is usable and otherwise offers the passcode alone.
    bool fingerUsable = !BiometrySensor::unavailability(state);
    PromptRequest request;
    request.kind = PromptRequest::Kind::Biometric;
    request.reason = localizedReason;
    request.fallbackTitle = localizedFallbackTitle().value_or(defaultFallbackTitle);
    request.takesFingerprint = fingerUsable;
    request.offersPasscode = policy == LAPolicyDeviceOwnerAuthentication && state.passcodeSet;
    // The pending reply keeps the context alive, as the system holds it until it answers.
    request.done = [self = shared_from_this(), reply = std::move(reply)](PromptAnswer answer) mutable {
        switch (answer) {
        case PromptAnswer::Match:
        case PromptAnswer::Passcode:
            // A passcode answer refreshes the domain state too, from the settings as they stand
            // when the prompt answers.
            self->rememberDomainState();
            replyLater(std::move(reply), true, std::nullopt);
            return;
        case PromptAnswer::NoMatch:
            replyLater(std::move(reply), false, makeLAError(LAErrorAuthenticationFailed));
            return;
        case PromptAnswer::Cancel:
            replyLater(std::move(reply), false, makeLAError(LAErrorUserCancel));
            return;
        case PromptAnswer::Fallback:
            replyLater(std::move(reply), false, makeLAError(LAErrorUserFallback));
            return;
        case PromptAnswer::SystemCancel:
            replyLater(std::move(reply), false, makeLAError(LAErrorSystemCancel));
            return;
        }
    };
    AuthenticationPrompts::enqueue(std::move(request));
}

bool LAContext::respondsToSelector(std::string_view selector) const
{
    // These four are offered on every system version.
    static constexpr std::string_view always[] = { "canEvaluatePolicy:error:", "evaluatePolicy:localizedReason:reply:",
        "setLocalizedFallbackTitle:", "localizedFallbackTitle" };
    for (auto name : always) {
        if (name == selector)
            return true;
    }
    if (selector == "evaluatedPolicyDomainState")
        return SystemVersion::compare(systemVersion(), "9.0") >= 0;
    return false;
}

std::optional<std::vector<uint8_t>> LAContext::evaluatedPolicyDomainState() const
{
    std::lock_guard lock(m_mutex);
    return m_domainState;
}

void LAContext::setLocalizedFallbackTitle(std::optional<std::string> title)
{
    std::lock_guard lock(m_mutex);
    m_fallbackTitle = std::move(title);
}

std::optional<std::string> LAContext::localizedFallbackTitle() const
{
    std::lock_guard lock(m_mutex);
    return m_fallbackTitle;
}

void LAContext::rememberDomainState()
{
    // The settings are read before the lock is taken, so the mutex is held only for the
    // assignment.
    auto state = BiometrySensor::current();
    std::lock_guard lock(m_mutex);
    m_domainState = BiometrySensor::domainState(state);
}

}
