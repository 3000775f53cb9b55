#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrin {

// The shell configuration file, `shell.json` in the application package:
//
//     {
//       "startPage": "index.html",
//       "services": {
//         "Cache": { "class": "VerlintUtil" },
//         "Norvik": { "class": "PushBridgePlugin", "onload": true }
//       },
//       "preferences": { "ErrorUrl": "error.html", "AppendUserAgent": " MyApp/1.0" }
//     }
//
// Every member is optional. Preference keys are kept lower-cased.
class ShellConfig {
public:
    struct Service {
        std::string name;
        std::string className;
        bool onload { false };
    };

    static platform::Result<ShellConfig> parse(const std::string& text);
    static platform::Result<ShellConfig> load(const std::filesystem::path& path);
    ShellConfig() = default;

    const std::string& startPage() const { return m_startPage; }
    const std::map<std::string, Service>& services() const { return m_services; }
    const Service* service(const std::string& name) const;
    // The services marked "onload", in name order.
    std::vector<Service> startupServices() const;
    const nlohmann::json& preferences() const { return m_preferences; }

    static constexpr const char* defaultStartPage = "index.html";
    static constexpr const char* fileName = "shell.json";

private:
    std::string m_startPage { defaultStartPage };
    std::map<std::string, Service> m_services;
    nlohmann::json m_preferences = nlohmann::json::object();
};

}
