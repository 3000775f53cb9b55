#pragma once

namespace kestrin {

// Posted when another application hands the app a URL. The notification's `object` holds the
// platform::Url and its userInfo {"url": absolute text}. Every attached ShellPlugin observes it.
inline constexpr const char* ShellOpenUrlNotification = "ShellOpenUrlNotification";

}
