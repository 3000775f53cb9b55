#include "kestrin/CallQueue.h"

#include "kestrin/BridgeScript.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Log.h"

namespace kestrin {

namespace {

std::string shortened(std::string_view text)
{
    constexpr size_t limit = 120;
    if (text.size() <= limit)
        return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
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
    nlohmann::json batch = nlohmann::json::parse(message, nullptr, false);
    if (batch.is_discarded() || !batch.is_array()) {
        platform::Log::line("kestrin: malformed page message ignored: " + shortened(message));
        return;
    }
    for (auto& entry : batch) {
        std::string error;
        auto command = parseCall(entry, error);
        if (!command) {
            platform::Log::line("kestrin: malformed call: " + error);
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
        platform::Log::line("kestrin: no services for call to \"" + command.serviceName() + "\"");
        return false;
    }
    auto plugin = services->findPlugin(command.serviceName());
    if (!plugin) {
        platform::Log::line("kestrin: no plug-in for service \"" + command.serviceName() + "\"");
        answerError(command.callbackRef(), ResultStatus::ClassNotFound, "Class not found: " + command.serviceName());
        return false;
    }
    if (!plugin->hasAction(command.action())) {
        platform::Log::line("kestrin: service \"" + command.serviceName() + "\" has no action \"" + command.action() + "\"");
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
