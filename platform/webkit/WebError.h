#pragma once

#include <string>

namespace platform {

// A failed load or script evaluation: a domain, a code and a description for people. Load
// failures use the URL-loading codes: -999 cancelled, -1001 timed out, -1002 unsupported URL,
// -1003 host not found, -1100 file does not exist; other network errors keep WebKit's own code.
struct WebError {
    static constexpr long Cancelled = -999;
    static constexpr long TimedOut = -1001;
    static constexpr long UnsupportedURL = -1002;
    static constexpr long CannotFindHost = -1003;
    static constexpr long FileDoesNotExist = -1100;
    static constexpr long Unknown = -1;

    std::string domain { "NSURLErrorDomain" };
    long code { Unknown };
    std::string localizedDescription;
};

}
