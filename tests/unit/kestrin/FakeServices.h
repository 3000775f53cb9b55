#pragma once

#include "kestrin/BridgeScript.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellServices.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrintest {

// Services with no view controller: plug-ins come from a map and every script the shell would run
// in the page is recorded.
class FakeServices : public kestrin::ShellServices {
public:
    void evaluateScript(const std::string& js) override
    {
        std::lock_guard lock(mutex);
        scripts.push_back(js);
    }
    std::shared_ptr<kestrin::ShellPlugin> findPlugin(const std::string& serviceName) override
    {
        auto it = plugins.find(serviceName);
        return it == plugins.end() ? nullptr : it->second;
    }

    std::vector<std::string> recorded()
    {
        std::lock_guard lock(mutex);
        return scripts;
    }

    std::map<std::string, std::shared_ptr<kestrin::ShellPlugin>> plugins;
    std::mutex mutex;
    std::vector<std::string> scripts;
};

// The script `sendResult` would evaluate for this answer.
inline std::string answer(kestrin::ResultStatus status, const nlohmann::json& message, const std::string& id, bool keep = false)
{
    auto result = kestrin::CallResult::jsonResult(status, message);
    result.setHoldCallback(keep);
    return *kestrin::BridgeScript::resultScript(result, id);
}

}
