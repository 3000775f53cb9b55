#include "kestrin/CallQueue.h"

#include "kestrin/BridgeScript.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Log.h"

#include <set>

namespace kestrin {

namespace {

std::string named(const std::string& text)
{
    return "\"" + platform::Log::printable(text) + "\"";
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
int escapedUnit(std::string_view text, size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The page writes text cut through a surrogate pair (half an emoji) as a lone "\udXXX" escape,
// which the JSON parser refuses, and with it the whole batch. Such a half is read as U+FFFD.
std::string withLoneSurrogatesReplaced(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        int unit = escapedUnit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int next = escapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
        } else {
            // Any other escape is copied whole, so an escaped backslash never starts a new one.
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    return out;
}

bool mayHoldSurrogateEscape(std::string_view text)
{
    for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D'))
            return true;
    }
    return false;
}

// Parses a batch; the indices of the calls nested deeper than the bound go to `tooDeep` (their deep
// parts are left out, so nothing deep is ever built).
nlohmann::json parseBatch(std::string_view text, std::set<size_t>& tooDeep)
{
    // Text with fewer brackets than the bound cannot be nested deeper: the common case parses plainly.
    size_t openings = 0;
    for (char c : text)
        openings += (c == '[' || c == '{');
    if (openings <= static_cast<size_t>(CallQueue::MaximumNesting))
        return nlohmann::json::parse(text, nullptr, false);
    size_t entry = 0;
    bool started = false;
    return nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        using Event = nlohmann::json::parse_event_t;
        bool opens = event == Event::object_start || event == Event::array_start;
        // The batch is level 0; each call starts at level 1.
        if (depth == 1 && (opens || event == Event::value)) {
            if (started)
                ++entry;
            started = true;
        }
        if (opens && depth >= CallQueue::MaximumNesting) {
            tooDeep.insert(entry);
            return false;
        }
        return true;
    }, false);
}

}

std::shared_ptr<CallQueue> CallQueue::create(ServicesProvider services)
{
    return std::shared_ptr<CallQueue>(new CallQueue(std::move(services)));
}

CallQueue::CallQueue(ServicesProvider services)
    : m_services(std::move(services))
{
}

std::optional<PluginCommand> CallQueue::parseCall(const nlohmann::json& entry, std::string& error)
{
    if (!entry.is_array() || entry.size() < 3 || entry.size() > 4) {
        error = "a call must be [callbackId, service, action, args]";
        return std::nullopt;
    }
    if (!entry[0].is_string()) {
        error = "the callback identifier is not a text";
        return std::nullopt;
    }
    if (!entry[1].is_string() || !entry[2].is_string()) {
        error = "service and action must be texts";
        return std::nullopt;
    }
    nlohmann::json args = entry.size() == 4 ? entry[3] : nlohmann::json::array();
    if (args.is_null())
        args = nlohmann::json::array();
    if (!args.is_array()) {
        error = "the arguments are not a list";
        return std::nullopt;
    }
    BridgeScript::decodeBytes(args);
    return PluginCommand(entry[0].get<std::string>(), {}, entry[2].get<std::string>(), std::move(args), entry[1].get<std::string>());
}

void CallQueue::enqueueMessage(std::string_view message)
{
    std::string repaired;
    if (mayHoldSurrogateEscape(message)) {
        repaired = withLoneSurrogatesReplaced(message);
        message = repaired;
    }
    std::set<size_t> tooDeep;
    nlohmann::json batch = parseBatch(message, tooDeep);
    if (batch.is_discarded() || !batch.is_array()) {
        // The text itself stays out of the log: it may hold what the page was asked to keep secret.
        platform::Log::line("kestrin: a page message of " + std::to_string(message.size()) + " bytes that is not a JSON list of calls was ignored");
        return;
    }
    for (size_t index = 0; index < batch.size(); ++index) {
        auto& entry = batch[index];
        std::string error;
        auto command = tooDeep.count(index) ? std::nullopt : parseCall(entry, error);
        if (tooDeep.count(index))
            error = "the call is nested more than " + std::to_string(MaximumNesting) + " levels deep";
        if (!command) {
            std::string names;
            if (entry.is_array() && entry.size() >= 3 && entry[1].is_string() && entry[2].is_string())
                names = " to service " + named(entry[1].get<std::string>()) + ", action " + named(entry[2].get<std::string>());
            platform::Log::line("kestrin: malformed call" + names + ": " + error);
            // A call whose identifier can be read is still answered, so the page's callback learns of it.
            if (entry.is_array() && !entry.empty() && entry[0].is_string())
                answerError(entry[0].get<std::string>(), ResultStatus::JsonError, "malformed call: " + error);
            continue;
        }
        m_pending.push_back(std::move(*command));
    }
    drain();
}

std::string CallQueue::enqueueMessageWithReply(std::string_view message)
{
    if (m_collecting || m_draining) {
        enqueueMessage(message);
        return {};
    }
    m_collecting = true;
    m_collected.clear();
    enqueueMessage(message);
    m_collecting = false;
    if (m_collected.empty())
        return {};
    std::string reply = "[" + m_collected + "]";
    m_collected.clear();
    return reply;
}

void CallQueue::collect(std::string entry)
{
    if (!m_collected.empty())
        m_collected += ',';
    m_collected += entry;
}

void CallQueue::drain()
{
    // A plug-in action that posts more page calls re-enters here; the outer loop runs them in turn.
    if (m_draining)
        return;
    m_draining = true;
    while (!m_pending.empty()) {
        PluginCommand command = std::move(m_pending.front());
        m_pending.pop_front();
        runCommand(command);
    }
    m_draining = false;
}

bool CallQueue::runCommand(const PluginCommand& command)
{
    auto services = m_services ? m_services() : nullptr;
    if (!services) {
        platform::Log::line("kestrin: no services for call to service " + named(command.serviceName()));
        return false;
    }
    auto plugin = services->findPlugin(command.serviceName());
    if (!plugin) {
        platform::Log::line("kestrin: no plug-in for service " + named(command.serviceName()));
        answerError(command.callbackRef(), ResultStatus::ClassNotFound, "Class not found: " + command.serviceName());
        return false;
    }
    if (!plugin->hasAction(command.action())) {
        platform::Log::line("kestrin: service " + named(command.serviceName()) + " has no action " + named(command.action()));
        answerError(command.callbackRef(), ResultStatus::InvalidAction, "Invalid action: " + command.action());
        return false;
    }
    PluginCommand addressed(command.callbackRef(), plugin->className(), command.action(), command.argList(), command.serviceName());
    if (!plugin->execute(command.action(), addressed)) {
        answerError(command.callbackRef(), ResultStatus::Error, "action \"" + command.action() + "\" failed");
        return false;
    }
    return true;
}

void CallQueue::answerError(const std::string& callbackRef, ResultStatus status, const std::string& text)
{
    auto services = m_services ? m_services() : nullptr;
    if (services)
        services->sendResult(CallResult::textResult(status, text), callbackRef);
}

}
