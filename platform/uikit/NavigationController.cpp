/*
 * Keeps the stack of screens as child view controllers, the last child on top. showTopView alone
 * puts the top child's view into the container, takes out the others and adds the bar above; push
 * and pop change the children and then call it. Appear and disappear callbacks go out only while
 * the container's view is in a window, and the container passes its own callbacks on to the top
 * child only.
 */
#include "platform/uikit/NavigationController.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"

namespace platform {

static constexpr double barHeight = 44;

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> rootViewController)
{
    auto controller = std::shared_ptr<NavigationController>(new NavigationController);
    controller->initWithRoot(std::move(rootViewController));
    return controller;
}

NavigationController::NavigationController() = default;

void NavigationController::initWithRoot(std::shared_ptr<ViewController> rootViewController)
{
    // A null root leaves the stack empty, and topViewController then gives null.
    if (rootViewController)
        addChildViewController(std::move(rootViewController));
}

std::shared_ptr<ViewController> NavigationController::topViewController() const
{
    auto& children = childViewControllers();
    return children.empty() ? nullptr : children.back();
}

void NavigationController::loadView()
{
    // The container's view fills the screen.
    auto root = View::create(Screen::mainScreen().bounds());
    setView(root);
    // The bar sits under the status bar, full width and 44 points tall; showTopView adds it to the
    // view.
    m_navigationBar = NavigationBar::create({ 0, Application::sharedApplication().statusBarFrame().height(), root->bounds().width(), barHeight });
    // A hidden state set before the view loaded carries over.
    m_navigationBar->setHidden(m_navigationBarHidden);
    showTopView();
}

void NavigationController::showTopView()
{
    // Before the view is loaded there is nothing to arrange; loadView calls this afterwards.
    if (!isViewLoaded())
        return;
    auto root = view();
    auto top = topViewController();
    for (auto& child : childViewControllers()) {
        // Only views that are direct subviews of the container are removed, so a child's view
        // placed elsewhere stays.
        if (child != top && child->isViewLoaded() && child->view()->superview() == root.get())
            child->view()->removeFromSuperview();
    }
    if (top) {
        auto topView = top->view();
        Rect bounds = root->bounds();
        // The top view fills the whole container, under the bar rather than below it.
        topView->setFrame({ 0, 0, bounds.width(), bounds.height() });
        topView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // Index 0 puts it beneath the bar and any other subviews.
        root->insertSubview(topView, 0);
        if (m_navigationBar)
            m_navigationBar->setTitle(top->title());
    }
    if (m_navigationBar && m_navigationBar->superview() != root.get())
        root->insertSubviewAbove(m_navigationBar, top ? top->view() : nullptr);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> viewController, bool animated)
{
    // A controller that already has a parent, including one already on this stack, is refused.
    if (!viewController || viewController->parentViewController())
        return;
    auto previous = topViewController();
    bool onScreen = isViewLoaded() && view()->window();
    // Order: the old top will disappear, the new one will appear, the views swap, then did
    // disappear and did appear.
    if (onScreen && previous)
        previous->viewWillDisappear(animated);
    addChildViewController(viewController);
    if (onScreen)
        viewController->viewWillAppear(animated);
    showTopView();
    if (onScreen) {
        if (previous)
            previous->viewDidDisappear(animated);
        viewController->viewDidAppear(animated);
    }
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    // The root can never be popped; with one or no children, null comes back.
    if (childViewControllers().size() < 2)
        return nullptr;
    auto top = topViewController();
    bool onScreen = isViewLoaded() && view()->window();
    if (onScreen)
        top->viewWillDisappear(animated);
    // Removed here because showTopView only takes out views of children still on the stack.
    if (top->isViewLoaded())
        top->view()->removeFromSuperview();
    top->removeFromParentViewController();
    auto revealed = topViewController();
    if (onScreen)
        revealed->viewWillAppear(animated);
    showTopView();
    if (onScreen) {
        top->viewDidDisappear(animated);
        revealed->viewDidAppear(animated);
    }
    // The stack no longer holds it; the caller's pointer may be the last.
    return top;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_navigationBarHidden = hidden;
    if (m_navigationBar)
        m_navigationBar->setHidden(hidden);
    // The status bar style depends on whether the bar is hidden, so it is asked to update.
    setNeedsStatusBarAppearanceUpdate();
}

void NavigationController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto top = topViewController())
        top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (auto top = topViewController())
        top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (auto top = topViewController())
        top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (auto top = topViewController())
        top->viewDidDisappear(animated);
}

std::shared_ptr<ViewController> NavigationController::childViewControllerForStatusBarStyle() const
{
    // With its bar hidden the container has no look of its own; the top screen decides.
    return m_navigationBarHidden ? topViewController() : nullptr;
}

std::shared_ptr<ViewController> NavigationController::childViewControllerForStatusBarHidden() const
{
    // The top screen always decides whether the status bar hides, bar shown or not.
    return topViewController();
}

}
