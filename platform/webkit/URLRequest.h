#pragma once

#include "platform/foundation/Url.h"

#include <map>
#include <optional>
#include <string>

namespace platform {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

// One load request: the URL, its cache policy, its time-out in seconds, and, for a request that a
// web view is about to start, the URL of the main document it belongs to (equal to `url` for a
// top-level load).
class URLRequest {
public:
    static constexpr double defaultTimeoutInterval = 60.0;

    explicit URLRequest(Url url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
        double timeoutInterval = defaultTimeoutInterval);

    const Url& url() const { return m_url; }
    URLRequestCachePolicy cachePolicy() const { return m_cachePolicy; }
    double timeoutInterval() const { return m_timeoutInterval; }

    const std::optional<Url>& mainDocumentURL() const { return m_mainDocumentURL; }
    void setMainDocumentURL(std::optional<Url> url) { m_mainDocumentURL = std::move(url); }

    const std::string& httpMethod() const { return m_httpMethod; }
    void setHTTPMethod(std::string method) { m_httpMethod = std::move(method); }

private:
    Url m_url;
    URLRequestCachePolicy m_cachePolicy;
    double m_timeoutInterval;
    std::optional<Url> m_mainDocumentURL;
    std::string m_httpMethod { "GET" };
};

}
