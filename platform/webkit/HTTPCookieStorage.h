#pragma once

#include "platform/webkit/HTTPCookie.h"

#include <functional>
#include <vector>

namespace platform {

enum class HTTPCookieAcceptPolicy { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

// The application's shared cookie storage: the cookies of the one network session that every web
// view uses, persisted under the container's Library. Main thread; reads and deletions answer
// through completions on the main thread, in the order they were asked.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage& sharedHTTPCookieStorage();

    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);
    HTTPCookieAcceptPolicy cookieAcceptPolicy() const { return m_policy; }

    void cookies(std::function<void(std::vector<HTTPCookie>)> completion);
    void setCookie(const HTTPCookie& cookie, std::function<void()> completion = {});
    void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion = {});
    // Deletes every cookie for which `match` answers true; the completion gets how many went.
    void deleteCookies(std::function<bool(const HTTPCookie&)> match, std::function<void(size_t)> completion = {});

private:
    HTTPCookieAcceptPolicy m_policy { HTTPCookieAcceptPolicy::Always };
};

}
