#pragma once

#include <memory>
#include <optional>
#include <string>

// The settings of one opening of the browser screen, read from the page's options text
// ("location=no,toolbarposition=top,hidden=yes"). Each option's name is its key in that text. The
// record has no behaviour beyond its defaults and `parseOptions`; nothing changes it afterwards.
class HXQInAppBrowserOptions {
public:
    HXQInAppBrowserOptions() = default;

    // Items are split at "," and then at "="; an item that is not exactly "key=value", or whose
    // lower-cased key names no option, is skipped. Nothing is trimmed. Later items win.
    static std::shared_ptr<HXQInAppBrowserOptions> parseOptions(const std::string& options);

    bool location { true };
    bool toolbar { true };
    std::optional<std::string> closebuttoncaption;
    std::optional<std::string> toolbarposition { "top" };
    bool clearcache { false };
    bool clearsessioncache { false };
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale { false };
    bool mediaplaybackrequiresuseraction { false };
    bool allowinlinemediaplayback { false };
    bool keyboarddisplayrequiresuseraction { true };
    bool suppressesincrementalrendering { false };
    bool hidden { false };
    bool disallowoverscroll { false };

    // Foundation's reading of text as a boolean: after leading blanks, an optional sign and leading
    // zeros, the text begins with Y, y, T, t or a digit 1 to 9.
    static bool textBoolValue(const std::string& text);
    // The number a default number formatter reads from the whole text (decimal, with an optional
    // sign and fraction), absent when it reads none.
    static std::optional<double> readNumber(const std::string& text);
};
