/*
 * Sets up shared web state when the delegate is constructed, then answers the application's
 * launch, URL-open, memory-warning and orientation callbacks. Launch puts the shell controller
 * into a new main window. Opened URLs are passed on through the notification center rather than
 * handled here.
 */
#include "kestrin/ShellAppDelegate.h"

#include "kestrin/ShellOpenUrlNotification.h"
#include "kestrin/ShellViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/HTTPCookieStorage.h"
#include "platform/webkit/URLCache.h"

namespace kestrin {

ShellAppDelegate::ShellAppDelegate()
{
    platform::HTTPCookieStorage::sharedHTTPCookieStorage().setCookieAcceptPolicy(platform::HTTPCookieAcceptPolicy::Always);
    platform::URLCache::setSharedURLCache(platform::URLCache::create(urlCacheMemoryCapacity, urlCacheDiskCapacity, "nsurlcache"));
}

ShellAppDelegate::~ShellAppDelegate() = default;

bool ShellAppDelegate::didFinishLaunchingWithOptions(platform::Application& application, const nlohmann::json&)
{
    auto window = platform::Window::create(platform::Screen::mainScreen().bounds());
    window->setAutoresizesSubviews(true);
    // A controller set through setShellController before launch is kept, so the application can
    // install its own; only when none is set is a default one made.
    if (!m_shellController)
        m_shellController = ShellViewController::create();
    window->setRootViewController(m_shellController);
    setWindow(window);
    application.setKeyWindow(window);
    window->makeKeyAndVisible();
    return true;
}

bool ShellAppDelegate::openURL(platform::Application&, const platform::Url& url, const nlohmann::json&)
{
    // The URL is sent twice: as its absolute string under "url" in the user info, and as the
    // notification's extra argument.
    platform::NotificationCenter::defaultCenter().post(ShellOpenUrlNotification, this, { { "url", url.absoluteString() } }, url);
    return true;
}

void ShellAppDelegate::didReceiveMemoryWarning(platform::Application&)
{
    // Only cached responses are removed; the shared cache itself stays installed with its
    // capacities.
    platform::URLCache::sharedURLCache()->removeAllCachedResponses();
}

uint32_t ShellAppDelegate::supportedInterfaceOrientationsForWindow(platform::Application&, platform::Window*)
{
    return platform::InterfaceOrientationMaskAll;
}

}
