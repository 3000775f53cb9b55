/*
 * Serves as the root view that holds the root view controller's view, the views of presented
 * screens, and system views that stay on top. It routes touches and works out the status bar.
 * `presentationStack` walks from the root through each presented controller. Its topmost screen
 * that is not being dismissed, after following child delegation, answers the status-bar questions.
 * `firstVisibleSubview` tells hit testing which subviews a full-window presentation covers. A
 * host, made by a process-wide factory during `makeKeyAndVisible`, is shown, asked to redraw by
 * `treeChanged`, and closed on destruction.
 */
#include "platform/uikit/Window.h"

#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"

namespace platform {

// This factory is empty until `setHostFactory` runs. A window gets a host only when
// `makeKeyAndVisible` runs while the factory is set.
static WindowHost::Factory& hostFactory()
{
    static WindowHost::Factory factory;
    return factory;
}

// Windows must be owned by a `shared_ptr`, because `makeKeyAndVisible` uses `shared_from_this` and
// `hitTest` uses `weak_from_this`.
std::shared_ptr<Window> Window::create(const Rect& frame)
{
    return std::shared_ptr<Window>(new Window(frame));
}

Window::Window(const Rect& frame)
    : View(frame)
{
    setBackgroundColor(Color::blackColor());
}

Window::~Window()
{
    if (m_host)
        m_host->close();
}

void Window::setHostFactory(WindowHost::Factory factory)
{
    hostFactory() = std::move(factory);
}

bool Window::hasHostFactory()
{
    return static_cast<bool>(hostFactory());
}

// Setting the same controller again does nothing. The old root's view is removed only if it sits
// directly in this window. A new root joins at once only when this is the key window; otherwise
// `makeKeyAndVisible` inserts it later. This path calls no appearance callbacks.
void Window::setRootViewController(std::shared_ptr<ViewController> viewController)
{
    if (viewController == m_rootViewController)
        return;
    if (m_rootViewController && m_rootViewController->isViewLoaded() && m_rootViewController->view()->superview() == this)
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(viewController);
    // A window on screen shows its new root at once; otherwise the view loads when it is shown.
    if (m_rootViewController && isKeyWindow()) {
        auto view = m_rootViewController->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // Index 0 keeps the root below presented screens and system views.
        insertSubview(view, 0);
    }
    treeChanged();
}

// The window becomes key first, so `isKeyWindow` already holds for what follows. Appearance
// callbacks fire only when the root view is not yet in this window, so a second call does not
// repeat them. `viewDidAppear` comes on a later turn of the main queue, as for a transition that
// is not animated. The host is created once and shown on every call.
void Window::makeKeyAndVisible()
{
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::sharedApplication().setKeyWindow(self);
    if (m_rootViewController) {
        auto view = m_rootViewController->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        if (view->superview() != this) {
            insertSubview(view, 0);
            auto root = m_rootViewController;
            root->viewWillAppear(false);
            MainQueue::defer([root] { root->viewDidAppear(false); });
        }
    }
    if (!m_host && hostFactory())
        m_host = hostFactory()(*this);
    if (m_host)
        m_host->show();
}

bool Window::isKeyWindow() const
{
    return Application::sharedApplication().keyWindow().get() == this;
}

void Window::addSystemView(std::shared_ptr<View> view)
{
    if (!view)
        return;
    // Removing the view first moves it to the end, which is the top, without leaving a duplicate
    // entry.
    removeSystemView(view);
    m_systemViews.push_back(view);
    addSubview(std::move(view));
}

void Window::removeSystemView(const std::shared_ptr<View>& view)
{
    // This also prunes entries whose views have been destroyed.
    std::erase_if(m_systemViews, [&](const std::weak_ptr<View>& entry) {
        auto held = entry.lock();
        return !held || held == view;
    });
    if (view && view->superview() == this)
        view->removeFromSuperview();
}

bool Window::isSystemView(const View& view) const
{
    for (auto& entry : m_systemViews) {
        if (entry.lock().get() == &view)
            return true;
    }
    return false;
}

// The flag stops the raising from re-entering this hook. The loop iterates over a copy, so it is
// unaffected if `m_systemViews` changes during `bringSubviewToFront`.
void Window::didAddSubview(View& view)
{
    if (m_raisingSystemViews || isSystemView(view))
        return;
    // An ordinary view never covers system UI: the system views move back on top, in their order.
    m_raisingSystemViews = true;
    for (auto& entry : std::vector(m_systemViews)) {
        if (auto systemView = entry.lock(); systemView && systemView->superview() == this)
            bringSubviewToFront(systemView);
    }
    m_raisingSystemViews = false;
}

std::vector<std::shared_ptr<ViewController>> Window::presentationStack() const
{
    std::vector<std::shared_ptr<ViewController>> stack;
    // The walk stops if a controller reports itself as its own presented controller, which would
    // otherwise loop forever.
    for (auto vc = m_rootViewController; vc; vc = vc->presentedViewController()) {
        if (!stack.empty() && vc == stack.back())
            break;
        stack.push_back(vc);
    }
    return stack;
}

std::shared_ptr<ViewController> Window::topViewController() const
{
    auto stack = presentationStack();
    return stack.empty() ? nullptr : stack.back();
}

// Follows the chain of delegated children for at most 16 steps, stopping when a controller returns
// null or itself. For example, if a container returns its top screen and that screen returns null,
// the top screen answers.
static std::shared_ptr<ViewController> resolveChild(std::shared_ptr<ViewController> vc, bool forStyle)
{
    for (int depth = 0; vc && depth < 16; ++depth) {
        auto child = forStyle ? vc->childViewControllerForStatusBarStyle() : vc->childViewControllerForStatusBarHidden();
        if (!child || child == vc)
            break;
        vc = child;
    }
    return vc;
}

static std::shared_ptr<ViewController> statusBarController(const Window& window)
{
    // A screen that is leaving no longer decides the status bar.
    auto stack = window.presentationStack();
    // The root is never popped, even while it is being dismissed.
    while (stack.size() > 1 && stack.back()->isBeingDismissed())
        stack.pop_back();
    return stack.empty() ? nullptr : stack.back();
}

bool Window::statusBarHidden() const
{
    // An application-wide hidden status bar overrides every controller.
    if (Application::sharedApplication().isStatusBarHidden())
        return true;
    auto vc = resolveChild(statusBarController(*this), false);
    return vc && vc->prefersStatusBarHidden();
}

StatusBarStyle Window::statusBarStyle() const
{
    // When appearance is not controller-based, or no controller exists, the application's style
    // applies.
    if (!Application::viewControllerBasedStatusBarAppearance())
        return Application::sharedApplication().statusBarStyle();
    auto vc = resolveChild(statusBarController(*this), true);
    return vc ? vc->preferredStatusBarStyle() : Application::sharedApplication().statusBarStyle();
}

// Scans from the topmost subview down. It skips views that do not belong to a controller, views
// still in transition, and views not presented by anyone. The first covering style it finds
// returns that view's index; the Over and Custom styles do not cover. For example, with subviews
// [root, A fullScreen, B overFullScreen], B is skipped and the result is 1, so root is covered. A
// result of 0 means nothing is covered.
size_t Window::firstVisibleSubview() const
{
    // A screen presented over the whole window hides everything below it once it has fully arrived.
    auto& views = subviews();
    for (size_t i = views.size(); i-- > 0;) {
        ViewController* vc = views[i]->viewController();
        if (!vc || vc->isBeingPresented() || vc->isBeingDismissed() || !vc->presentingViewController())
            continue;
        auto style = vc->modalPresentationStyle();
        if (style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::PageSheet
            || style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::CurrentContext)
            return i;
    }
    return 0;
}

std::shared_ptr<View> Window::hitTest(Point point)
{
    if (isHidden() || !isUserInteractionEnabled() || !pointInside(point))
        return nullptr;
    auto& views = subviews();
    size_t first = firstVisibleSubview();
    // Tests subviews from the top down, stopping at the first visible one. A point is converted
    // into a subview's space by subtracting its frame origin and adding its bounds origin. For
    // example, (100, 50) with a frame origin of (20, 10) and a bounds origin of (0, 0) becomes
    // (80, 40).
    for (size_t i = views.size(); i-- > first;) {
        auto& subview = views[i];
        Rect bounds = subview->bounds();
        Point inSubview { point.x - subview->frame().origin.x + bounds.origin.x, point.y - subview->frame().origin.y + bounds.origin.y };
        if (auto hit = subview->hitTest(inSubview))
            return hit;
    }
    // If no subview takes the point, the window itself receives it.
    return weak_from_this().lock();
}

std::shared_ptr<View> Window::sendTouch(TouchPhase phase, Point point)
{
    Touch touch;
    touch.phase = phase;
    touch.windowLocation = point;
    if (phase == TouchPhase::Began) {
        auto hit = hitTest(point);
        // A miss stores null here, so later phases of that touch go nowhere.
        m_touchedView = hit;
        if (!hit)
            return nullptr;
        touch.view = hit;
        hit->touchesBegan(touch);
        return hit;
    }
    auto view = m_touchedView.lock();
    if (!view)
        return nullptr;
    touch.view = view;
    switch (phase) {
    case TouchPhase::Moved:
        view->touchesMoved(touch);
        break;
    case TouchPhase::Ended:
        // The tracked view is cleared before the handler runs, so a handler that starts a new
        // touch begins clean.
        m_touchedView.reset();
        view->touchesEnded(touch);
        break;
    case TouchPhase::Cancelled:
        m_touchedView.reset();
        view->touchesCancelled(touch);
        break;
    case TouchPhase::Began:
        break;
    }
    return view;
}

// Ended goes only to a view that Began reached, and it goes to that same view.
std::shared_ptr<View> Window::sendTap(Point point)
{
    auto view = sendTouch(TouchPhase::Began, point);
    if (view)
        sendTouch(TouchPhase::Ended, point);
    return view;
}

// A hidden view's whole subtree counts as not animating.
static bool animating(const View& view, std::chrono::steady_clock::time_point now)
{
    if (view.isHidden())
        return false;
    if (view.isAnimating() || view.layer()->hasRunningAnimations(now))
        return true;
    for (auto& subview : view.subviews()) {
        if (animating(*subview, now))
            return true;
    }
    return false;
}

// Frames are needed while any presentation or dismissal is running or waiting, or while a visible
// view or layer animates.
bool Window::needsAnimationFrames() const
{
    return ViewController::isTransitionInProgress() || animating(*this, std::chrono::steady_clock::now());
}

void Window::treeChanged()
{
    if (m_host)
        m_host->setNeedsDisplay();
}

}
