#pragma once

#include "platform/foundation/Error.h"
#include "platform/localauth/LAError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An authentication context of the device's biometry. Code that must also run where the facility is
// missing finds the class by its name: ClassLookup::classNamed<LAContext>("LAContext"). Every call may
// take time and is meant for a background thread; the evaluation's reply comes on a queue of the
// system. A context keeps no prompt alive: the pending reply holds what it needs.
class LAContext : public std::enable_shared_from_this<LAContext> {
public:
    using Reply = std::function<void(bool success, std::optional<Error> error)>;

    static std::shared_ptr<LAContext> create();
    // Registers the class under "LAContext" for the run-time lookup.
    static void registerClass();
    virtual ~LAContext();

    // Whether `policy` can be evaluated now; when not, `error` (when given) says why.
    virtual bool canEvaluatePolicy(LAPolicy policy, std::optional<Error>* error);
    // Shows the system's prompt with `localizedReason` and calls `reply` once, with success or the
    // error (no match, user cancel, fallback, system cancel, or why the policy cannot be evaluated).
    // Returns at once.
    virtual void evaluatePolicy(LAPolicy policy, const std::string& localizedReason, Reply reply);
    // Whether the context offers an operation by its name; "evaluatedPolicyDomainState" is offered
    // from system version 9.0 on.
    virtual bool respondsToSelector(std::string_view selector) const;
    // The enrolment state as of the last successful check or evaluation of the biometric policy;
    // absent before one.
    virtual std::optional<std::vector<uint8_t>> evaluatedPolicyDomainState() const;

    // The title of the fallback button; absent: the system's ("Enter Password"); empty: no button.
    virtual void setLocalizedFallbackTitle(std::optional<std::string> title);
    std::optional<std::string> localizedFallbackTitle() const;

    static constexpr const char* defaultFallbackTitle = "Enter Password";

protected:
    LAContext() = default;

private:
    void rememberDomainState();

    mutable std::mutex m_mutex;
    std::optional<std::string> m_fallbackTitle;
    std::optional<std::vector<uint8_t>> m_domainState;
};

}
