#include "kestrin/ShellConfig.h"

#include "platform/foundation/JsonText.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kestrin {

namespace {

// The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative values.
std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}

platform::Result<ShellConfig> ShellConfig::parse(const std::string& text)
{
    // Refused as every JSON file from outside is: a NUL byte would end the text early and whatever
    // follows it would go unread.
    auto parsed = platform::JsonText::parse(text, "the shell configuration");
    if (!parsed)
        return platform::Result<ShellConfig>::failure(parsed.error());
    const nlohmann::json& root = *parsed;
    if (!root.is_object())
        return platform::Result<ShellConfig>::failure("the shell configuration is not a JSON object");

    ShellConfig config;
    if (auto it = root.find("startPage"); it != root.end()) {
        if (!it->is_string())
            return platform::Result<ShellConfig>::failure("\"startPage\" must be a text");
        // An empty text keeps the default start page rather than setting an empty one.
        if (!it->get<std::string>().empty())
            config.m_startPage = it->get<std::string>();
    }
    if (auto it = root.find("services"); it != root.end()) {
        if (!it->is_object())
            return platform::Result<ShellConfig>::failure("\"services\" must be an object");
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            Service service;
            service.name = entry.key();
            // A bare text is the short form: it is the class name, and onload stays false.
            if (entry->is_string()) {
                service.className = entry->get<std::string>();
            } else if (entry->is_object() && entry->contains("class") && (*entry)["class"].is_string()) {
                service.className = (*entry)["class"].get<std::string>();
                if (auto onload = entry->find("onload"); onload != entry->end()) {
                    if (!onload->is_boolean())
                        return platform::Result<ShellConfig>::failure("\"onload\" of service \"" + service.name + "\" must be true or false");
                    service.onload = onload->get<bool>();
                }
            } else {
                return platform::Result<ShellConfig>::failure("service \"" + service.name + "\" needs a \"class\" text");
            }
            config.m_services[service.name] = std::move(service);
        }
    }
    if (auto it = root.find("preferences"); it != root.end()) {
        if (!it->is_object())
            return platform::Result<ShellConfig>::failure("\"preferences\" must be an object");
        // Keys that differ only in case collapse into one. The object iterates its keys in byte
        // order, so of "ErrorUrl" and "errorurl" the second is kept, because 'e' sorts after 'E'.
        for (auto entry = it->begin(); entry != it->end(); ++entry)
            config.m_preferences[lowerCased(entry.key())] = entry.value();
    }
    if (auto it = root.find("allowedOrigins"); it != root.end()) {
        if (!it->is_array())
            return platform::Result<ShellConfig>::failure("\"allowedOrigins\" must be a list of origins such as \"https://app.example.com\"");
        for (const auto& entry : *it) {
            // A non-text entry or an unparseable URL leaves url empty. The check below refuses
            // that, along with host-less and file URLs (empty origin) and any URL that carries a
            // path, query or fragment.
            auto url = entry.is_string() ? platform::Url::parse(entry.get<std::string>()) : std::nullopt;
            std::string origin = url ? originOf(*url) : std::string();
            bool bare = url && (url->encodedPath().empty() || url->encodedPath() == "/") && !url->hasQuery() && !url->hasFragment();
            if (origin.empty() || !bare)
                return platform::Result<ShellConfig>::failure("\"allowedOrigins\" holds " + entry.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                    + ", which is not an origin such as \"https://app.example.com\"");
            config.m_allowedOrigins.push_back(origin);
        }
    }
    return config;
}

std::string ShellConfig::originOf(const platform::Url& url)
{
    // File URLs and URLs without a host have no origin here. Both parse and showsAppContent treat
    // the empty result as not allowed.
    if (url.host().empty() || url.isFileUrl())
        return {};
    std::string host = lowerCased(url.host());
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string origin = url.scheme() + "://" + host;
    bool defaultPort = url.port() < 0 || (url.scheme() == "http" && url.port() == 80) || (url.scheme() == "https" && url.port() == 443);
    if (!defaultPort)
        origin += ":" + std::to_string(url.port());
    return origin;
}

platform::Result<ShellConfig> ShellConfig::load(const std::filesystem::path& path)
{
    // Read in binary so the bytes reach the JSON parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return platform::Result<ShellConfig>::failure("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    auto config = parse(text.str());
    if (!config)
        return platform::Result<ShellConfig>::failure(path.string() + ": " + config.error());
    return config;
}

// The pointer points into the map and stays valid only while this config lives and is not
// reassigned.
const ShellConfig::Service* ShellConfig::service(const std::string& name) const
{
    auto it = m_services.find(name);
    return it == m_services.end() ? nullptr : &it->second;
}

std::vector<ShellConfig::Service> ShellConfig::startupServices() const
{
    // Copies are returned in the map's order, which is sorted by service name.
    std::vector<Service> services;
    for (const auto& [name, service] : m_services)
        if (service.onload)
            services.push_back(service);
    return services;
}

}
