/*
 * Connects the shared cookie storage to the cookie manager of the one WebKit network session,
 * converting between HTTPCookie and libsoup's SoupCookie in both directions. Each asynchronous
 * call copies its completion to the heap and passes that pointer to WebKit as the callback's user
 * data. The callback takes the pointer back, answers and frees it. deleteCookies is built from
 * cookies and deleteCookie: it reads everything, filters, issues one deletion per match and
 * answers once the last one has finished. Every call that reaches cookieManager creates the
 * session if it does not exist yet.
 */
#include "platform/webkit/HTTPCookieStorage.h"

#include "platform/foundation/Log.h"
#include "platform/webkit/WebKitSession.h"

#include <libsoup/soup.h>
#include <memory>

namespace platform {

namespace {

// Copies each field so the result outlives the SoupCookie, which the caller frees right
// afterwards. A null name, value or domain becomes empty, a null path becomes "/" as in
// HTTPCookie's default, and a missing expiry leaves the cookie session-only.
HTTPCookie fromSoup(SoupCookie* cookie)
{
    HTTPCookie out;
    out.name = soup_cookie_get_name(cookie) ? soup_cookie_get_name(cookie) : "";
    out.value = soup_cookie_get_value(cookie) ? soup_cookie_get_value(cookie) : "";
    out.domain = soup_cookie_get_domain(cookie) ? soup_cookie_get_domain(cookie) : "";
    out.path = soup_cookie_get_path(cookie) ? soup_cookie_get_path(cookie) : "/";
    if (GDateTime* expires = soup_cookie_get_expires(cookie))
        out.expiresUnix = g_date_time_to_unix(expires);
    out.isSecure = soup_cookie_get_secure(cookie);
    out.isHTTPOnly = soup_cookie_get_http_only(cookie);
    return out;
}

// A max age of -1 keeps a cookie without expiresUnix session-only. The caller owns the returned
// cookie and must release it with soup_cookie_free.
SoupCookie* toSoup(const HTTPCookie& cookie)
{
    SoupCookie* out = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1);
    if (cookie.expiresUnix) {
        GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expiresUnix);
        soup_cookie_set_expires(out, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_secure(out, cookie.isSecure);
    soup_cookie_set_http_only(out, cookie.isHTTPOnly);
    return out;
}

// Moves the callable into a heap object whose raw pointer travels as GLib user data. The matching
// callback wraps it in a unique_ptr, so it is freed once, even when the completion itself is
// empty.
template<typename F>
gpointer boxed(F function)
{
    return new F(std::move(function));
}

}

HTTPCookieStorage& HTTPCookieStorage::sharedHTTPCookieStorage()
{
    static HTTPCookieStorage storage;
    return storage;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy)
{
    m_policy = policy;
    // Before the session exists the policy is only kept; the session applies it when it is made.
    WebKitSession::applyCookieAcceptPolicy();
}

void HTTPCookieStorage::cookies(std::function<void(std::vector<HTTPCookie>)> completion)
{
    using Completion = std::function<void(std::vector<HTTPCookie>)>;
    webkit_cookie_manager_get_all_cookies(WebKitSession::cookieManager(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Taking ownership first frees the box on every path, the error path included.
            std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            std::vector<HTTPCookie> cookies;
            // The error is only logged, so the caller sees a failed read as an empty list.
            if (error) {
                Log::line(std::string("HTTPCookieStorage: reading cookies failed: ") + error->message);
                g_error_free(error);
            }
            for (GList* item = list; item; item = item->next)
                cookies.push_back(fromSoup(static_cast<SoupCookie*>(item->data)));
            // Frees the list and each SoupCookie in it; the converted copies hold their own
            // strings.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            // Calling an empty std::function would throw, so an absent completion is skipped.
            if (*completion)
                (*completion)(std::move(cookies));
        },
        boxed(Completion(std::move(completion))));
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie, std::function<void()> completion)
{
    using Completion = std::function<void()>;
    SoupCookie* soupCookie = toSoup(cookie);
    webkit_cookie_manager_add_cookie(WebKitSession::cookieManager(), soupCookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
            // The result is read with a null error, so a failed add is ignored and the completion
            // still runs.
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            if (*completion)
                (*completion)();
        },
        boxed(Completion(std::move(completion))));
    soup_cookie_free(soupCookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion)
{
    using Completion = std::function<void()>;
    SoupCookie* soupCookie = toSoup(cookie);
    webkit_cookie_manager_delete_cookie(WebKitSession::cookieManager(), soupCookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
            // Same as for adding: a failed deletion is not reported and still counts as done.
            webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            if (*completion)
                (*completion)();
        },
        boxed(Completion(std::move(completion))));
    soup_cookie_free(soupCookie);
}

void HTTPCookieStorage::deleteCookies(std::function<bool(const HTTPCookie&)> match, std::function<void(size_t)> completion)
{
    // Matching runs on the snapshot from cookies, so a cookie added after that read is not
    // considered.
    cookies([this, match = std::move(match), completion = std::move(completion)](std::vector<HTTPCookie> all) {
        std::vector<HTTPCookie> doomed;
        for (const auto& cookie : all)
            if (match(cookie))
                doomed.push_back(cookie);
        // With no match, the completion is answered at once with 0, since no deletion callback
        // would ever fire.
        if (doomed.empty()) {
            if (completion)
                completion(0);
            return;
        }
        // A shared countdown: each deletion's completion decrements it, and only the one that
        // reaches zero reports. For example, 3 matches call completion(3) after the third deletion
        // finishes, in whatever order the deletions end.
        auto remaining = std::make_shared<size_t>(doomed.size());
        // The total is copied into each callback separately, because remaining is 0 by the time it
        // is reported.
        size_t count = doomed.size();
        for (const auto& cookie : doomed) {
            deleteCookie(cookie, [remaining, count, completion] {
                if (--*remaining == 0 && completion)
                    completion(count);
            });
        }
    });
}

}
