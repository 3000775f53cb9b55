/*
 * Builds the container that wraps the browser screen. A factory constructs it and sets its root,
 * the loaded view gains a toolbar laid over the status-bar area, and dismissal goes through only
 * when the container itself presents something. All three rotation questions go to the weakly held
 * orientation delegate through BrowserOrientation.
 */
#include "Plugins/inappbrowser/HXQInAppBrowserNavigationController.h"

#include "Plugins/inappbrowser/BrowserOrientation.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Toolbar.h"

std::shared_ptr<HXQInAppBrowserNavigationController> HXQInAppBrowserNavigationController::create(
    std::shared_ptr<platform::ViewController> rootViewController)
{
    // The constructor is private, so make_shared cannot reach it. The root is set right after
    // construction, before the container is handed to anyone.
    std::shared_ptr<HXQInAppBrowserNavigationController> controller(new HXQInAppBrowserNavigationController);
    controller->initWithRoot(std::move(rootViewController));
    return controller;
}

void HXQInAppBrowserNavigationController::dismissViewController(bool animated, Completion completion)
{
    // Only what the container itself presents may be dismissed through it.
    if (presentedViewController())
        platform::NavigationController::dismissViewController(animated, std::move(completion));
}

void HXQInAppBrowserNavigationController::viewDidLoad()
{
    // The bar takes the status-bar frame, adjusted on older systems, and stretches with the
    // container's width. It is added before the base class finishes loading the view.
    auto bar = platform::Toolbar::create(invertFrameIfNeeded(platform::Application::sharedApplication().statusBarFrame()));
    bar->setBarStyle(platform::BarStyle::Default);
    bar->setAutoresizingMask(platform::AutoresizingFlexibleWidth);
    view()->addSubview(bar);
    platform::NavigationController::viewDidLoad();
}

platform::Rect HXQInAppBrowserNavigationController::invertFrameIfNeeded(platform::Rect frame) const
{
    if (platform::SystemVersion::compare(platform::Device::currentDevice().systemVersion(), "8.0") >= 0)
        return frame;
    // For example, in landscape a 20-by-480 frame is moved to (0, 0) and becomes 480 by 20, so the
    // bar runs across the top.
    frame.origin = { 0, 0 };
    if (platform::isLandscape(platform::Application::sharedApplication().statusBarOrientation()))
        std::swap(frame.size.width, frame.size.height);
    return frame;
}

bool HXQInAppBrowserNavigationController::shouldAutorotate() const
{
    // The delegate is locked anew for each question. When the screen has gone, BrowserOrientation
    // receives an empty pointer.
    return BrowserOrientation::shouldAutorotate(orientationDelegate());
}

uint32_t HXQInAppBrowserNavigationController::supportedInterfaceOrientations() const
{
    return BrowserOrientation::supportedInterfaceOrientations(orientationDelegate());
}

bool HXQInAppBrowserNavigationController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const
{
    return BrowserOrientation::shouldAutorotateToInterfaceOrientation(orientationDelegate(), orientation);
}
