#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Url.h"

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
//       "preferences": { "ErrorUrl": "error.html", "AppendUserAgent": " MyApp/1.0" },
//       "allowedOrigins": [ "https://app.example.com" ]
//     }
//
// Every member is optional. Preference keys are kept lower-cased. Only the app's own content reaches
// the plug-ins: pages of its web folder and of the origins in "allowedOrigins" (none by default).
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
    // Origins ("scheme://host[:port]", default ports left out) whose pages may call plug-ins.
    const std::vector<std::string>& allowedOrigins() const { return m_allowedOrigins; }
    // The origin of a URL in that form; empty for a URL without a host.
    static std::string originOf(const platform::Url& url);

    static constexpr const char* defaultStartPage = "index.html";
    static constexpr const char* fileName = "shell.json";

private:
    std::string m_startPage { defaultStartPage };
    std::map<std::string, Service> m_services;
    nlohmann::json m_preferences = nlohmann::json::object();
    std::vector<std::string> m_allowedOrigins;
};

}
