/*
 * Turns the page's comma-separated options text into an HXQInAppBrowserOptions record. Each item
 * is split into key and value, and the lower-cased key is looked up in a table of member pointers.
 * The table entry's type decides how the value is used: a flag reads it as a number, as yes or no,
 * or through Foundation's text reading, while a text option stores it unchanged.
 */
#include "Plugins/inappbrowser/HXQInAppBrowserOptions.h"

#include "platform/foundation/TextBool.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <variant>
#include <vector>

namespace {

// Empty parts are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
// An empty item then fails the key=value test and is skipped.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

using Flag = bool HXQInAppBrowserOptions::*;
using Text = std::optional<std::string> HXQInAppBrowserOptions::*;

// Keys are lower case because parseOptions lowers each key before the lookup. The variant holds a
// pointer to either a bool member or a text member, and that type alone chooses how the value is
// read.
const std::map<std::string, std::variant<Flag, Text>>& optionTable()
{
    static const std::map<std::string, std::variant<Flag, Text>> table {
        { "location", &HXQInAppBrowserOptions::location },
        { "toolbar", &HXQInAppBrowserOptions::toolbar },
        { "closebuttoncaption", &HXQInAppBrowserOptions::closebuttoncaption },
        { "toolbarposition", &HXQInAppBrowserOptions::toolbarposition },
        { "clearcache", &HXQInAppBrowserOptions::clearcache },
        { "clearsessioncache", &HXQInAppBrowserOptions::clearsessioncache },
        { "presentationstyle", &HXQInAppBrowserOptions::presentationstyle },
        { "transitionstyle", &HXQInAppBrowserOptions::transitionstyle },
        { "enableviewportscale", &HXQInAppBrowserOptions::enableviewportscale },
        { "mediaplaybackrequiresuseraction", &HXQInAppBrowserOptions::mediaplaybackrequiresuseraction },
        { "allowinlinemediaplayback", &HXQInAppBrowserOptions::allowinlinemediaplayback },
        { "keyboarddisplayrequiresuseraction", &HXQInAppBrowserOptions::keyboarddisplayrequiresuseraction },
        { "suppressesincrementalrendering", &HXQInAppBrowserOptions::suppressesincrementalrendering },
        { "hidden", &HXQInAppBrowserOptions::hidden },
        { "disallowoverscroll", &HXQInAppBrowserOptions::disallowoverscroll },
    };
    return table;
}

}

// Accepts an optional sign, then digits with an optional fraction, and needs at least one digit in
// all. "1.5", "-3", ".5" and "5." pass; "", "-", "1e3" and " 1" return none. Only text that passes
// reaches strtod.
std::optional<double> HXQInAppBrowserOptions::readNumber(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i != text.size())
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

bool HXQInAppBrowserOptions::textBoolValue(const std::string& text)
{
    return platform::TextBool::value(text);
}

std::shared_ptr<HXQInAppBrowserOptions> HXQInAppBrowserOptions::parseOptions(const std::string& options)
{
    auto record = std::make_shared<HXQInAppBrowserOptions>();
    for (const auto& item : split(options, ',')) {
        auto parts = split(item, '=');
        // "hidden" with no '=' and "a=b=c" with two '=' are both dropped here.
        if (parts.size() != 2)
            continue;
        auto option = optionTable().find(lowered(parts[0]));
        if (option == optionTable().end())
            continue;
        const std::string& value = parts[1];
        // The lowered copy is used only for the number and yes/no tests.
        std::string test = lowered(value);
        if (const auto* flag = std::get_if<Flag>(&option->second)) {
            // Any nonzero number sets the flag, so "2" is true and "0.0" is false. Other text goes
            // to textBoolValue as the page wrote it: "True" gives true and "off" gives false.
            if (auto number = readNumber(test))
                (*record).**flag = *number != 0;
            else if (test == "yes" || test == "no")
                (*record).**flag = test == "yes";
            else
                (*record).**flag = textBoolValue(value);
        } else {
            // A text option keeps the value as the page wrote it, also when it reads as a number
            // or as yes or no: its users compare and show it as text.
            (*record).*std::get<Text>(option->second) = value;
        }
    }
    return record;
}
