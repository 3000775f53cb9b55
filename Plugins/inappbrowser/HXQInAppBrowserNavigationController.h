#pragma once

#include "kestrin/OrientationPolicy.h"
#include "platform/uikit/NavigationController.h"

#include <memory>

// The container the plug-in wraps the browser screen in each time it shows it. It adds a bar behind
// the status bar, ignores requests to dismiss it unless it presents something itself (the browser is
// dismissed by the screen that presented the container), and asks its orientation delegate, the
// browser screen, the rotation questions.
class HXQInAppBrowserNavigationController : public platform::NavigationController {
public:
    static std::shared_ptr<HXQInAppBrowserNavigationController> create(std::shared_ptr<platform::ViewController> rootViewController);

    void dismissViewController(bool animated, Completion completion = {}) override;
    void viewDidLoad() override;
    // Below system version 8.0 the status-bar frame moves to the origin and, in landscape, turns.
    platform::Rect invertFrameIfNeeded(platform::Rect frame) const;

    bool shouldAutorotate() const override;
    uint32_t supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const override;

    std::shared_ptr<kestrin::OrientationPolicy> orientationDelegate() const { return m_orientationDelegate.lock(); }
    void setOrientationDelegate(std::weak_ptr<kestrin::OrientationPolicy> delegate) { m_orientationDelegate = std::move(delegate); }

private:
    HXQInAppBrowserNavigationController() = default;

    std::weak_ptr<kestrin::OrientationPolicy> m_orientationDelegate;
};
