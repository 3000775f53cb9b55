#pragma once

#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/ViewController.h"

namespace platform {

// A stack of screens with a bar at the top. Only the top screen's view is in the container's view;
// the bar lies over it (below the status bar) unless hidden.
class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> rootViewController);

    void pushViewController(std::shared_ptr<ViewController> viewController, bool animated);
    // The screen taken off, or null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);

    std::vector<std::shared_ptr<ViewController>> viewControllers() const { return childViewControllers(); }
    std::shared_ptr<ViewController> topViewController() const;
    const std::shared_ptr<NavigationBar>& navigationBar() const { return m_navigationBar; }
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const override;
    std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const override;

protected:
    NavigationController();
    void initWithRoot(std::shared_ptr<ViewController> rootViewController);

private:
    void showTopView();

    std::shared_ptr<NavigationBar> m_navigationBar;
    bool m_navigationBarHidden { false };
};

}
