/*
 * Owns the one WebKit network session that every web view shares, created lazily on the first call
 * to shared or cookieManager and never released. Its data directory, cache directory and SQLite
 * cookie file are placed under the container's Library, with the cache folder taken from the
 * shared URLCache at that moment. The cookie accept policy kept by HTTPCookieStorage is applied
 * when the session is created and again on each later change.
 */
#include "platform/webkit/WebKitSession.h"

#include "platform/foundation/FileManager.h"
#include "platform/webkit/HTTPCookieStorage.h"
#include "platform/webkit/URLCache.h"

namespace platform {

namespace {
WebKitNetworkSession* s_session = nullptr;

// OnlyFromMainDocumentDomain maps to WebKit's no-third-party policy; the final return covers
// values outside the three enumerators.
WebKitCookieAcceptPolicy toWebKit(HTTPCookieAcceptPolicy policy)
{
    switch (policy) {
    case HTTPCookieAcceptPolicy::Always:
        return WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
    case HTTPCookieAcceptPolicy::Never:
        return WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
    case HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain:
        return WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;
    }
    return WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
}
}

WebKitNetworkSession* WebKitSession::shared()
{
    if (s_session)
        return s_session;
    auto library = FileManager::URLsForDirectory(SearchPathDirectory::Library).back();
    auto dataDirectory = library / "WebKit";
    auto cache = URLCache::sharedURLCache();
    auto cacheDirectory = cache->diskDirectory();
    // The directories are created first so that every path handed to WebKit exists.
    FileManager::createDirectory(dataDirectory);
    FileManager::createDirectory(cacheDirectory);
    FileManager::createDirectory(library / "Cookies");
    s_session = webkit_network_session_new(dataDirectory.c_str(), cacheDirectory.c_str());
    auto* cookies = webkit_network_session_get_cookie_manager(s_session);
    webkit_cookie_manager_set_persistent_storage(cookies, (library / "Cookies" / "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Applies a policy set before the session existed, which applyCookieAcceptPolicy skipped while
    // s_session was null.
    applyCookieAcceptPolicy();
    return s_session;
}

void WebKitSession::applyCookieAcceptPolicy()
{
    if (!s_session)
        return;
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(s_session),
        toWebKit(HTTPCookieStorage::sharedHTTPCookieStorage().cookieAcceptPolicy()));
}

WebKitNetworkSession* WebKitSession::existing()
{
    return s_session;
}

WebKitCookieManager* WebKitSession::cookieManager()
{
    // Goes through shared(), so any cookie operation creates the session if needed.
    return webkit_network_session_get_cookie_manager(shared());
}

}
