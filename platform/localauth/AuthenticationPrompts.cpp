/*
 * Keeps one process-wide first-in, first-out queue of authentication requests and shows its head
 * as a system view in the key window. Requests enter from any thread under the queue's mutex and
 * schedule refresh on the main thread. refresh compares the head's id with the one the view was
 * built for, rebuilds the view only when it differs, then runs any whenShown callbacks. answer
 * pops the head once it is sure the head offers that answer, refreshes, then calls the request's
 * done. endAll marks the queue ended and cancels every request until restart.
 */
#include "platform/localauth/AuthenticationPrompts.h"

#include "platform/foundation/Bundle.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/SystemPromptView.h"
#include "platform/uikit/Window.h"

#include <deque>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Entry {
    uint64_t id;
    PromptRequest request;
};

struct Queue {
    // Guards entries, nextId and ended; the fields below are used on the main thread without
    // locking.
    std::mutex mutex;
    std::deque<Entry> entries;
    uint64_t nextId { 1 };
    bool ended { false };
    // Main thread only.
    std::shared_ptr<SystemPromptView> view;
    // Id of the entry the view was built for; 0 means none, since ids start at 1.
    uint64_t viewFor { 0 };
    std::vector<std::function<void()>> waiters;
};

Queue& queue()
{
    static auto* instance = new Queue; // never destroyed: threads may still ask during exit
    return *instance;
}

struct AnswerName {
    PromptAnswer answer;
    const char* name;
};

constexpr AnswerName answerNames[] = {
    { PromptAnswer::Match, "match" },
    { PromptAnswer::NoMatch, "nomatch" },
    { PromptAnswer::Cancel, "cancel" },
    { PromptAnswer::Fallback, "fallback" },
    { PromptAnswer::Passcode, "passcode" },
    { PromptAnswer::SystemCancel, "system-cancel" },
};

// An empty fallbackTitle is reported as JSON null rather than as empty text.
nlohmann::json describe(const PromptRequest& request)
{
    return {
        { "kind", request.kind == PromptRequest::Kind::Biometric ? "biometric" : "keychain" },
        { "reason", request.reason },
        { "fallbackTitle", request.fallbackTitle.empty() ? nlohmann::json() : nlohmann::json(request.fallbackTitle) },
        { "takesFingerprint", request.takesFingerprint },
        { "offersPasscode", request.offersPasscode },
    };
}

std::string applicationName()
{
    if (auto bundle = Bundle::mainBundle()) {
        // Tries the display name, then the bundle name, skipping empty or non-text values; without
        // either the title says "this app".
        for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
            auto value = bundle->objectForInfoDictionaryKey(key);
            if (value.is_string() && !value.get<std::string>().empty())
                return value.get<std::string>();
        }
    }
    return "this app";
}

SystemPromptView::Content contentFor(const PromptRequest& request)
{
    SystemPromptView::Content content;
    const std::string app = "\u201C" + applicationName() + "\u201D";
    // Only fingerprint prompts get a glyph, which answers "match". Buttons go fallback, then
    // passcode, with Cancel last.
    content.title = request.takesFingerprint ? "Touch ID for " + app : "Enter Passcode for " + app;
    content.message = request.reason;
    if (request.takesFingerprint)
        content.glyphAnswer = "match";
    if (!request.fallbackTitle.empty())
        content.choices.push_back({ request.fallbackTitle, "fallback", false });
    if (request.offersPasscode)
        content.choices.push_back({ "Enter Passcode", "passcode", false });
    content.choices.push_back({ "Cancel", "cancel", true });
    return content;
}

// Main thread: shows the head of the queue (or nothing) in the key window and tells the waiters.
void refresh()
{
    auto& q = queue();
    std::optional<Entry> head;
    {
        // Only the head is copied under the lock, and the view is touched after the lock is
        // released, so other threads never wait on window work.
        std::lock_guard lock(q.mutex);
        if (!q.entries.empty())
            head = Entry { q.entries.front().id, q.entries.front().request };
    }
    uint64_t headId = head ? head->id : 0;
    if (q.viewFor != headId) {
        auto window = Application::sharedApplication().keyWindow();
        if (q.view) {
            // The old view is removed even when the queue is now empty or there is no key window.
            if (auto* shownIn = q.view->window())
                shownIn->removeSystemView(q.view);
            q.view.reset();
        }
        q.viewFor = headId;
        if (head && window) {
            // A tap sends its answer name; names that promptAnswerNamed does not know are ignored.
            q.view = SystemPromptView::create(window->bounds(), contentFor(head->request), [](const std::string& name) {
                if (auto answer = promptAnswerNamed(name))
                    AuthenticationPrompts::answer(*answer);
            });
            window->addSystemView(q.view);
        }
    }
    if (head && !q.waiters.empty()) {
        // Moved out before the calls, so each waiter runs once and a waiter's own calls cannot
        // alter the list being iterated.
        auto waiters = std::move(q.waiters);
        q.waiters.clear();
        for (auto& waiter : waiters)
            waiter();
    }
}

}

const char* promptAnswerName(PromptAnswer answer)
{
    for (const auto& entry : answerNames) {
        if (entry.answer == answer)
            return entry.name;
    }
    // Every enumerator is in the table, so this is reached only for out-of-range values.
    return "cancel";
}

std::optional<PromptAnswer> promptAnswerNamed(std::string_view name)
{
    for (const auto& entry : answerNames) {
        // "system-cancel" is never accepted by name, so only the queue itself gives SystemCancel.
        if (entry.name == name && entry.answer != PromptAnswer::SystemCancel)
            return entry.answer;
    }
    return std::nullopt;
}

void AuthenticationPrompts::enqueue(PromptRequest request)
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // Once the prompts have ended, the request is answered SystemCancel straight away, outside
        // the lock.
        if (!q.ended) {
            q.entries.push_back({ q.nextId++, std::move(request) });
            MainQueue::defer(refresh);
            return;
        }
    }
    if (request.done)
        request.done(PromptAnswer::SystemCancel);
}

void AuthenticationPrompts::endAll()
{
    auto& q = queue();
    std::deque<Entry> entries;
    {
        std::lock_guard lock(q.mutex);
        q.ended = true;
        // Taken out under the lock and answered after it, so done callbacks can call back into the
        // queue without deadlocking.
        entries.swap(q.entries);
    }
    for (auto& entry : entries) {
        if (entry.request.done)
            entry.request.done(PromptAnswer::SystemCancel);
    }
    // On the main thread the view goes away at once; on other threads refresh runs later on the
    // main thread.
    if (MainQueue::isMainThread())
        refresh();
    else
        MainQueue::defer(refresh);
}

void AuthenticationPrompts::restart()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.ended = false;
}

size_t AuthenticationPrompts::pendingCount()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    return q.entries.size();
}

std::optional<nlohmann::json> AuthenticationPrompts::shownPrompt()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.entries.empty())
        return std::nullopt;
    auto description = describe(q.entries.front().request);
    description["waiting"] = q.entries.size() - 1;
    return description;
}

Result<nlohmann::json> AuthenticationPrompts::answer(PromptAnswer answer)
{
    using R = Result<nlohmann::json>;
    auto& q = queue();
    // A finger matches only what is enrolled at the moment it touches the sensor: the enrolment may
    // have changed since the prompt was shown.
    std::optional<LAError> fingerUnusable;
    // Read before the lock is taken, so reading the device settings never holds up other threads.
    if (answer == PromptAnswer::Match)
        fingerUnusable = BiometrySensor::unavailability(BiometrySensor::current());
    std::optional<Entry> answered;
    {
        std::lock_guard lock(q.mutex);
        if (q.entries.empty())
            return R::failure("no prompt is shown");
        const PromptRequest& shown = q.entries.front().request;
        // The checks run in order, so a prompt that takes no fingerprint reports that before any
        // sensor problem. NoMatch is never checked against the sensor.
        if ((answer == PromptAnswer::Match || answer == PromptAnswer::NoMatch) && !shown.takesFingerprint)
            return R::failure("the prompt shown takes no fingerprint");
        if (fingerUnusable)
            return R::failure("no finger can match now: " + makeLAError(*fingerUnusable).localizedDescription());
        if (answer == PromptAnswer::Fallback && shown.fallbackTitle.empty())
            return R::failure("the prompt shown has no fallback button");
        if (answer == PromptAnswer::Passcode && !shown.offersPasscode)
            return R::failure("the prompt shown offers no passcode");
        answered = std::move(q.entries.front());
        q.entries.pop_front();
    }
    // The prompt is described before refresh, and done is called last, after the next prompt is
    // shown.
    auto description = describe(answered->request);
    refresh();
    if (answered->request.done)
        answered->request.done(answer);
    return description;
}

std::shared_ptr<SystemPromptView> AuthenticationPrompts::shownView()
{
    return queue().view;
}

void AuthenticationPrompts::whenShown(std::function<void()> callback)
{
    if (!callback)
        return;
    // shownPrompt takes the lock; the waiter list itself is used only on the main thread.
    if (shownPrompt()) {
        callback();
        return;
    }
    queue().waiters.push_back(std::move(callback));
}

}
