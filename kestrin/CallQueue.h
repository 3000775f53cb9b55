#pragma once

#include "kestrin/PluginCommand.h"
#include "kestrin/ResultStatus.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrin {

class ShellServices;

// The shell's queue of page calls. The page-side bridge posts its queued calls as one JSON batch;
// the queue parses it and runs the calls one at a time, in order, on the main thread (`runCommand`).
// A malformed batch or call, an unknown service or action, and an action that throws are answered
// with an error status and a log line, never with a crash.
class CallQueue : public std::enable_shared_from_this<CallQueue> {
public:
    using ServicesProvider = std::function<std::shared_ptr<ShellServices>()>;
    // Levels of nesting a batch may have, the batch itself counted: a call nested deeper fails alone
    // (copying or writing its arguments would recurse once per level and exhaust the stack).
    static constexpr int MaximumNesting = 256;

    // `services` answers the services object in place at the time of each call (the view
    // controller's, which the application may replace).
    static std::shared_ptr<CallQueue> create(ServicesProvider services);

    // One message from the page: a JSON array of calls, each [callbackId, service, action, args].
    void enqueueMessage(std::string_view message);
    // Like enqueueMessage; the answers that the calls send while they run are collected and returned
    // as one JSON array of [callbackId, status, message, keep, hasBytes], for the page to take from
    // the message's reply instead of one evaluated script each.
    std::string enqueueMessageWithReply(std::string_view message);
    bool isCollecting() const { return m_collecting; }
    void collect(std::string entry);
    // The next of the rising numbers that stamp every answer and event for the page, whichever road
    // it takes: a batch's reply, or an evaluated script. WebKit keeps no order between the two, so
    // the page puts them back in stamp order.
    uint64_t nextStamp() { return ++m_lastStamp; }

    // Runs one call: finds the plug-in through the view controller's services and calls its action.
    // False when the call could not be run (it has been answered with an error then).
    bool runCommand(const PluginCommand& command);

    size_t pendingCount() const { return m_pending.size(); }

    // Decodes one call; absent with a reason for the log when the entry is malformed.
    static std::optional<PluginCommand> parseCall(const nlohmann::json& entry, std::string& error);

private:
    explicit CallQueue(ServicesProvider services);
    void drain();
    void answerError(const std::string& callbackRef, ResultStatus status, const std::string& text);

    ServicesProvider m_services;
    std::deque<PluginCommand> m_pending;
    bool m_draining { false };
    bool m_collecting { false };
    std::string m_collected;
    uint64_t m_lastStamp { 0 };
};

}
