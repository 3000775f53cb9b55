// The bridge's page messages: one JSON batch of calls [callbackId, service, action, args] as a page
// posts it. The calls go through the call queue to an echo plug-in (its answer carries the arguments
// back, bytes included), to an action that throws, and to unknown services and actions. Every answer
// the shell would evaluate in the page holds a readable argument list, and every call whose
// identifier can be answered is answered exactly once.
#include "fuzz/FuzzSupport.h"
#include "kestrin/BridgeScript.h"
#include "kestrin/CallQueue.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellServices.h"

#include <stdexcept>

namespace {

class EchoPlugin : public kestrin::ShellPlugin {
public:
    EchoPlugin()
    {
        registerAction("echo", [this](const kestrin::PluginCommand& command) {
            shellServices()->sendResult(kestrin::CallResult::listResult(kestrin::ResultStatus::Ok, command.argList()), command.callbackRef());
        });
        registerAction("first", [this](const kestrin::PluginCommand& command) {
            shellServices()->sendResult(kestrin::CallResult::jsonResult(kestrin::ResultStatus::Ok, command.argumentAt(0)), command.callbackRef());
        });
        registerAction("fail", [](const kestrin::PluginCommand&) { throw std::runtime_error("failed on purpose"); });
    }
};

class RecordingServices : public kestrin::ShellServices {
public:
    void evaluateScript(const std::string& js) override { scripts.push_back(js); }
    std::shared_ptr<kestrin::ShellPlugin> findPlugin(const std::string& serviceName) override
    {
        return serviceName == "Echo" ? plugin : nullptr;
    }

    std::shared_ptr<kestrin::ShellPlugin> plugin;
    std::vector<std::string> scripts;
};

// How many answers the batch must get, when the whole batch is strict JSON; -1 otherwise.
long expectedAnswers(std::string_view message)
{
    auto batch = nlohmann::json::parse(message, nullptr, false);
    if (batch.is_discarded() || !batch.is_array())
        return -1;
    long count = 0;
    for (const auto& entry : batch) {
        if (entry.is_array() && !entry.empty() && entry[0].is_string()
            && kestrin::BridgeScript::isValidCallbackId(entry[0].get_ref<const std::string&>()))
            ++count;
    }
    return count;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto services = [] {
        auto made = std::make_shared<RecordingServices>();
        made->plugin = std::make_shared<EchoPlugin>();
        made->plugin->attach(made, {}, {}, "Echo", "EchoPlugin");
        return made;
    }();
    services->scripts.clear();
    auto queue = kestrin::CallQueue::create([] { return services; });

    std::string_view message(reinterpret_cast<const char*>(data), size);
    queue->enqueueMessageWithReply(message);

    static const std::string prefix = "window.kestrin&&kestrin.__result(";
    static const std::string suffix = ");void 0;";
    for (const auto& script : services->scripts) {
        FUZZ_CHECK(script.starts_with(prefix) && script.ends_with(suffix), "an answer script of another form", script);
        auto arguments = "[" + script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()) + "]";
        auto parsed = nlohmann::json::parse(arguments, nullptr, false);
        FUZZ_CHECK(!parsed.is_discarded() && parsed.is_array() && parsed.size() == 5, "an answer's arguments are not a JSON list of five", arguments);
    }
    long expected = expectedAnswers(message);
    FUZZ_CHECK(expected < 0 || static_cast<long>(services->scripts.size()) == expected, "calls answered not exactly once",
        std::to_string(services->scripts.size()) + " answers for " + std::to_string(expected) + " calls");
    return 0;
}
