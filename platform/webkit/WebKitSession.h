#pragma once

// Internal to platform/webkit: the one WebKit network session of the application. Only the .cpp
// files of this folder include this header.

#include <webkit/webkit.h>

namespace platform {

class WebKitSession {
public:
    // Made on first use, with its data under <container>/Library/WebKit, its disk cache in the shared
    // URL cache's folder and its cookies persisted in <container>/Library/Cookies/cookies.sqlite.
    static WebKitNetworkSession* shared();
    // Null while no web view has needed the session yet.
    static WebKitNetworkSession* existing();
    static WebKitCookieManager* cookieManager();
    // Gives the existing session the shared cookie storage's accept policy; does nothing before the
    // session is made, which applies the policy itself.
    static void applyCookieAcceptPolicy();
};

}
