#pragma once

#include "platform/foundation/Result.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SystemPromptView;

// How a person (or `devicectl biometry`) answers a system prompt. SystemCancel is the system's own:
// the application ended while the prompt waited.
enum class PromptAnswer { Match, NoMatch, Cancel, Fallback, Passcode, SystemCancel };

// "match", "nomatch", "cancel", "fallback", "passcode", "system-cancel".
const char* promptAnswerName(PromptAnswer answer);
// The answers a person can give, by name; absent for any other text.
std::optional<PromptAnswer> promptAnswerNamed(std::string_view name);

struct PromptRequest {
    enum class Kind { Biometric, KeychainItem };

    Kind kind { Kind::Biometric };
    std::string reason;
    // The title of the fallback button; empty: no fallback button, as on a phone.
    std::string fallbackTitle;
    bool takesFingerprint { true };
    bool offersPasscode { false };
    // Called once with the answer, on the main thread, or on the thread that ends the prompts.
    std::function<void(PromptAnswer)> done;
};

// The system's authentication prompts: one shown at a time, first in, first out, drawn as a system
// view of the key window, above everything and outside the presentation of screens. The prompt at the
// head of the queue is the one shown; a tap on its buttons or on the sensor glyph answers it, as does
// `answer`. Requests come from any thread and never block the main thread. Once the prompts have
// ended (the application ends), every waiting and every later request is answered SystemCancel, so
// no thread waits for ever.
class AuthenticationPrompts {
public:
    // Any thread.
    static void enqueue(PromptRequest request);
    // Any thread: answers every prompt SystemCancel and every later request at once.
    static void endAll();
    // Tests: accept requests again after `endAll`.
    static void restart();
    // Any thread: how many prompts are shown or waiting.
    static size_t pendingCount();

    // Main thread. The prompt shown now ({"kind", "reason", "fallbackTitle", "takesFingerprint",
    // "offersPasscode", "waiting"}), or absent.
    static std::optional<nlohmann::json> shownPrompt();
    // Main thread. Answers the prompt shown now; refused with one clear line when there is none or it
    // offers no such answer (a fallback without a fallback button, a passcode where none is offered, a
    // finger where it takes none, a match when the device has no finger that can match now). Answers
    // the description of the prompt answered.
    static Result<nlohmann::json> answer(PromptAnswer answer);
    // Main thread. The view of the prompt shown now in the key window, or null.
    static std::shared_ptr<SystemPromptView> shownView();
    // Main thread. Runs `callback` once a prompt is shown: at once when one is shown now.
    static void whenShown(std::function<void()> callback);
};

}
