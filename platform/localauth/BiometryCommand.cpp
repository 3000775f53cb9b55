/*
 * Implements the biometry control command on top of the prompt queue and the sensor settings. With
 * no arguments it reports the sensor state together with the shown prompt and its controls. enrol
 * and unenrol change the enrolled fingers, and the answer verbs answer the shown prompt. When no
 * prompt is shown yet, the answer waits for the next one through whenShown while a timer counts
 * down, and a shared flag makes sure respond is called only once.
 */
#include "platform/localauth/BiometryCommand.h"

#include "platform/foundation/Base64.h"
#include "platform/localauth/AuthenticationPrompts.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/runloop/Timer.h"
#include "platform/uikit/SystemPromptView.h"

namespace platform {

namespace {

const char* const usage = "usage: biometry [enrol | unenrol [ID|all] | match | nomatch | cancel | fallback | passcode]";

// The prompt shown now, with where its buttons and glyph lie on the screen, for taps.
nlohmann::json shownPrompt()
{
    auto prompt = AuthenticationPrompts::shownPrompt();
    if (!prompt)
        return nullptr;
    nlohmann::json controls = nlohmann::json::array();
    if (auto view = AuthenticationPrompts::shownView()) {
        auto add = [&](const View& control, const std::string& title, const std::string& answer) {
            Rect frame = control.frameInWindow();
            // Frames come from frameInWindow and go out as [x, y, width, height].
            controls.push_back({ { "title", title }, { "answer", answer },
                { "frame", { frame.x(), frame.y(), frame.width(), frame.height() } } });
        };
        if (auto glyph = view->glyph())
            add(*glyph, "", view->content().glyphAnswer);
        // Button i is paired with choice i, so the view's buttons must follow the order of its
        // content's choices.
        for (size_t i = 0; i < view->buttons().size(); ++i)
            add(*view->buttons()[i], view->buttons()[i]->title(), view->content().choices[i].answer);
    }
    (*prompt)["controls"] = controls;
    return *prompt;
}

nlohmann::json status()
{
    auto state = BiometrySensor::current();
    auto why = BiometrySensor::unavailability(state);
    nlohmann::json unavailable;
    // unavailable stays JSON null when the sensor can be used.
    if (why) {
        auto error = makeLAError(*why);
        unavailable = { { "code", error.code() }, { "localizedDescription", error.localizedDescription() } };
    }
    return {
        { "sensor", state.sensor },
        { "fingers", state.fingers },
        { "lockout", state.lockout },
        { "passcodeSet", state.passcodeSet },
        { "domainState", Base64::encode(BiometrySensor::domainState(state)) },
        { "available", !why },
        { "unavailable", unavailable },
        { "prompt", shownPrompt() },
        { "settingsError", BiometrySensor::settingsError().value_or("") },
    };
}

void answerPrompt(PromptAnswer answer, const ControlResponder& respond)
{
    auto answered = AuthenticationPrompts::answer(answer);
    if (!answered) {
        respond.fail(answered.error());
        return;
    }
    respond.ok({ { "answered", promptAnswerName(answer) }, { "prompt", *answered } });
}

}

void BiometryCommand::run(const std::vector<std::string>& args, ControlResponder respond)
{
    if (args.empty()) {
        respond.ok(status());
        return;
    }
    const std::string& verb = args[0];
    // Each verb needs its exact argument count. Anything else falls through to the answer names
    // and then to the usage line; "enrol x" is one example.
    if (verb == "enrol" && args.size() == 1) {
        auto id = BiometrySensor::enrol();
        if (!id) {
            respond.fail(id.error());
            return;
        }
        respond.ok({ { "enrolled", *id }, { "fingers", BiometrySensor::current().fingers } });
        return;
    }
    if (verb == "unenrol" && args.size() <= 2) {
        // With no ID, every finger is removed.
        auto left = BiometrySensor::unenrol(args.size() == 2 ? args[1] : "all");
        if (!left) {
            respond.fail(left.error());
            return;
        }
        respond.ok({ { "fingers", *left } });
        return;
    }
    // "system-cancel" is not a name promptAnswerNamed accepts, so it gets the usage line.
    auto answer = args.size() == 1 ? promptAnswerNamed(verb) : std::nullopt;
    if (!answer) {
        respond.fail(usage);
        return;
    }
    if (AuthenticationPrompts::shownPrompt()) {
        answerPrompt(*answer, respond);
        return;
    }
    // No prompt yet: answer the first one shown within the wait, or say there was none.
    auto settled = std::make_shared<bool>(false);
    auto timer = Timer::create(promptWait, false, [settled, respond](Timer&) {
        if (*settled)
            return;
        *settled = true;
        // promptWait is 10000 ms, so the message says 10 s.
        respond.fail("no prompt is shown (waited " + std::to_string(promptWait.count() / 1000) + " s)");
    });
    timer->schedule();
    AuthenticationPrompts::whenShown([settled, timer, respond, answer = *answer] {
        if (*settled)
            return;
        *settled = true;
        timer->invalidate();
        // The shown prompt can still refuse the answer, for example passcode where none is
        // offered.
        answerPrompt(answer, respond);
    });
}

}
