// The in-app browser's options text as a page passes it to "open" ("location=no,toolbar=yes,...").
#include "Plugins/inappbrowser/HXQInAppBrowserOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto options = HXQInAppBrowserOptions::parseOptions(text);
    (void)options->closebuttoncaption;
    (void)HXQInAppBrowserOptions::textBoolValue(text);
    (void)HXQInAppBrowserOptions::readNumber(text);
    return 0;
}
