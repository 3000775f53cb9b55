#pragma once

#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WindowHost.h"

namespace platform {

// The root of a view tree shown on the screen. Its root view controller's view fills it; screens
// presented modally are added above it. The status bar lies over the window's top edge.
class Window : public View {
public:
    static std::shared_ptr<Window> create(const Rect& frame);
    ~Window() override;

    // Makes this the application's key window, loads the root view controller's view at once and
    // shows the window through the installed host.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // A finger at `point` (window coordinates): the touch goes to the view hit there and stays with
    // it until it ends. Returns that view (null when nothing takes touches there).
    std::shared_ptr<View> sendTouch(TouchPhase phase, Point point);
    // Began and Ended at the same point.
    std::shared_ptr<View> sendTap(Point point);

    // System UI (the authentication prompts): views that lie above everything else in the window,
    // presented screens and web content included, outside the presentation of screens. Later ones
    // lie above earlier ones; a view added later as an ordinary subview still goes below them.
    void addSystemView(std::shared_ptr<View> view);
    void removeSystemView(const std::shared_ptr<View>& view);
    bool isSystemView(const View& view) const;

    // The root view controller, then each screen it presents, bottom to top.
    std::vector<std::shared_ptr<ViewController>> presentationStack() const;
    // The top-most presented screen (the root one when nothing is presented).
    std::shared_ptr<ViewController> topViewController() const;
    // The status bar as the top screen wants it (or as the application sets it, when the main bundle's
    // Info.plist sets "UIViewControllerBasedStatusBarAppearance" to false).
    bool statusBarHidden() const;
    StatusBarStyle statusBarStyle() const;
    // Subviews before this index lie under a screen presented over the whole window: they are
    // neither drawn nor touched.
    size_t firstVisibleSubview() const;
    std::shared_ptr<View> hitTest(Point point) override;
    // True while something in the tree changes by itself (layer animations, spinners, transitions).
    bool needsAnimationFrames() const;

    const std::shared_ptr<ViewController>& rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> viewController);
    WindowHost* host() const { return m_host.get(); }

    std::string className() const override { return "Window"; }

    // Installed by the render layer; used by every later `makeKeyAndVisible`.
    static void setHostFactory(WindowHost::Factory factory);
    static bool hasHostFactory();

    // Called by views when something visible changed.
    void treeChanged();

protected:
    explicit Window(const Rect& frame);
    void didAddSubview(View& view) override;

private:
    std::shared_ptr<ViewController> m_rootViewController;
    std::unique_ptr<WindowHost> m_host;
    std::weak_ptr<View> m_touchedView;
    std::vector<std::weak_ptr<View>> m_systemViews;
    bool m_raisingSystemViews { false };
    bool m_changePending { false };
};

}
