/*
 * Runs modal presentation and dismissal of view controllers, one transition at a time across the
 * whole application. The public calls wrap their work in a request that runOrQueue runs at once or
 * parks in a process-wide FIFO queue. Presentation then checks the request, sets the busy flag,
 * links presenter and presented, sends the appearance callbacks and starts animateTransition. That
 * transition's completion calls transitionEnded, which clears the flag and runs waiting requests.
 * Presentation links always sit on the container at the top of the parent chain, so lookups made
 * from child controllers walk up to it.
 */
#include "platform/uikit/ViewController.h"

#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/Timer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewDump.h"
#include "platform/uikit/Window.h"

#include <deque>

namespace platform {

namespace {

// One process-wide duration is shared by every transition, changed through
// setAnimatedTransitionDuration.
std::chrono::milliseconds s_transitionDuration { 300 };

// One presentation or dismissal runs at a time in the whole application, as on the phone; requests
// made meanwhile wait, first in first out, and are looked at only when their turn comes.
struct TransitionQueue {
    bool busy { false };
    std::deque<std::function<void()>> waiting;
};

TransitionQueue& transitions()
{
    static TransitionQueue queue;
    return queue;
}

void runOrQueue(std::function<void()> request)
{
    auto& queue = transitions();
    if (queue.busy) {
        queue.waiting.push_back(std::move(request));
        return;
    }
    request();
}

void transitionEnded()
{
    auto& queue = transitions();
    // Waiting requests run in order until one starts a transition and sets busy again. A request
    // that is refused, or finds nothing to dismiss, leaves busy false, so the next one runs
    // straight away.
    queue.busy = false;
    while (!queue.busy && !queue.waiting.empty()) {
        // The request is moved out and popped before it runs, because running it may push new
        // requests onto the same deque.
        auto next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        next();
    }
}

std::string nameOf(const ViewController* viewController)
{
    return viewController ? viewController->className() : std::string("(null)");
}

// These styles hide the presenter, so only they send it disappear and appear callbacks; other
// styles leave it in view without callbacks.
bool coversPresenter(ModalPresentationStyle style)
{
    return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::PageSheet
        || style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::CurrentContext;
}

// Moves `view` in or out over the transition time, then runs `done` once. Without animation `done`
// runs on a later turn of the main queue, so completions never run inside the call that asked.
void animateTransition(const std::shared_ptr<View>& view, ModalTransitionStyle style, bool appearing, bool animated, std::function<void()> done)
{
    auto duration = s_transitionDuration;
    // A view outside any window has nothing to show, and a duration of zero or less skips the
    // animation as well.
    if (!animated || duration.count() <= 0 || !view || !view->window()) {
        MainQueue::defer(std::move(done));
        return;
    }
    Rect finalFrame = view->frame();
    double finalAlpha = view->alpha();
    double height = view->window()->bounds().height();
    bool slide = style == ModalTransitionStyle::CoverVertical;
    auto apply = [=](double progress) {
        // Ease out when coming in, ease in when going away.
        double eased = appearing ? 1 - (1 - progress) * (1 - progress) : progress * progress;
        double shown = appearing ? eased : 1 - eased;
        if (slide)
            view->setFrame(finalFrame.offsetBy(0, (1 - shown) * height));
        else
            view->setAlpha(finalAlpha * shown);
    };
    apply(0);
    auto start = std::chrono::steady_clock::now();
    // The repeating timer fires every 16 ms until it invalidates itself. Its closure holds the
    // view, so the view stays alive for the whole transition.
    auto timer = Timer::create(std::chrono::milliseconds(16), true, [=, done = std::move(done)](Timer& timer) {
        double progress = std::chrono::duration<double>(std::chrono::steady_clock::now() - start) / duration;
        if (progress < 1) {
            apply(progress);
            return;
        }
        timer.invalidate();
        // The final frame and alpha are restored exactly, since the last tick may have stopped
        // short of progress 1. A dismissed view is therefore left at full size and opacity when it
        // is removed.
        view->setFrame(finalFrame);
        view->setAlpha(finalAlpha);
        done();
    });
    timer->schedule();
}

}

// The presentation steps; a friend of ViewController.
class Presentation {
public:
    static std::shared_ptr<ViewController> container(std::shared_ptr<ViewController> viewController)
    {
        while (auto parent = viewController->parentViewController())
            viewController = parent;
        return viewController;
    }

    static void present(std::shared_ptr<ViewController> presenter, std::shared_ptr<ViewController> presented, bool animated,
        ViewController::Completion completion, ViewController::Completion refused)
    {
        presenter = container(std::move(presenter));
        // A refusal logs a warning, defers `refused` to a later turn and never sets busy, so the
        // queue carries on.
        auto refuse = [&refused](const std::string& line) {
            Log::line(line);
            if (refused)
                MainQueue::defer(std::move(refused));
        };
        if (!presented) {
            refuse("Warning: Attempt to present a null view controller on " + nameOf(presenter.get()));
            return;
        }
        if (presenter->m_presented) {
            refuse("Warning: Attempt to present " + nameOf(presented.get()) + " on " + nameOf(presenter.get()) + " which is already presenting " + nameOf(presenter->m_presented.get()));
            return;
        }
        // A controller already presented, one that is a child of another controller, or the
        // presenter itself cannot be presented.
        if (presented->m_presenting.lock() || presented->parentViewController() || presented == presenter) {
            refuse("Warning: Attempt to present " + nameOf(presented.get()) + " which is already presented or part of another screen");
            return;
        }
        // Busy is set before any callback runs, so requests made from viewWillAppear and the
        // others wait their turn.
        transitions().busy = true;
        presenter->m_presented = presented;
        presented->m_presenting = presenter;
        presented->m_beingPresented = true;

        auto view = presented->view();
        bool covers = coversPresenter(presented->modalPresentationStyle());
        // Without a window the presented view is never added to the tree, but the links, the
        // callbacks and the completion still happen.
        Window* window = presenter->m_view ? presenter->m_view->window() : nullptr;
        presented->viewWillAppear(animated);
        if (covers)
            presenter->viewWillDisappear(animated);
        if (window) {
            // The presented view fills the window and follows its size through autoresizing.
            view->setFrame(window->bounds());
            view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
            window->addSubview(view);
        }
        animateTransition(view, presented->modalTransitionStyle(), true, animated, [presenter, presented, animated, covers, completion = std::move(completion)] {
            presented->m_beingPresented = false;
            if (auto* window = presented->m_view ? presented->m_view->window() : nullptr)
                window->treeChanged();
            presented->viewDidAppear(animated);
            if (covers)
                presenter->viewDidDisappear(animated);
            if (completion)
                completion();
            // transitionEnded runs last, so queued requests see the links and callbacks already
            // settled.
            transitionEnded();
        });
    }

    static void dismiss(std::shared_ptr<ViewController> requester, bool animated, ViewController::Completion completion)
    {
        auto presenter = container(std::move(requester));
        auto target = presenter->m_presented;
        if (!target) {
            // A controller that presents nothing asks its own presenter to dismiss it. The call
            // re-enters through runOrQueue and runs at once because busy is false here. If there
            // is no presenter either, nothing happens and the completion is not called.
            if (auto presenting = presenter->m_presenting.lock())
                presenting->dismissViewController(animated, std::move(completion));
            return;
        }
        transitions().busy = true;
        // Every screen above the target goes with it; only the top one is seen leaving.
        std::vector<std::shared_ptr<ViewController>> chain;
        // The chain runs from the target first to the top-most presented controller last.
        for (auto vc = target; vc; vc = vc->m_presented)
            chain.push_back(vc);
        auto top = chain.back();
        for (auto& vc : chain)
            vc->m_beingDismissed = true;
        bool covers = coversPresenter(target->modalPresentationStyle());
        // Only the top controller gets disappear callbacks; the ones between it and the target get
        // none.
        top->viewWillDisappear(animated);
        if (covers)
            presenter->viewWillAppear(animated);
        if (auto* window = top->m_view ? top->m_view->window() : nullptr)
            window->treeChanged();
        animateTransition(top->m_view, top->modalTransitionStyle(), false, animated, [presenter, chain, top, animated, covers, completion = std::move(completion)] {
            // The chain is torn down from the top down: each view is removed and each controller's
            // links are broken both ways.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                auto& vc = *it;
                if (vc->m_view)
                    vc->m_view->removeFromSuperview();
                vc->m_presented.reset();
                vc->m_presenting.reset();
                vc->m_beingDismissed = false;
            }
            presenter->m_presented.reset();
            top->viewDidDisappear(animated);
            if (covers)
                presenter->viewDidAppear(animated);
            if (completion)
                completion();
            transitionEnded();
        });
    }
};

std::shared_ptr<ViewController> ViewController::create()
{
    return std::shared_ptr<ViewController>(new ViewController);
}

ViewController::ViewController() = default;

std::string ViewController::className() const
{
    return ViewDump::className(typeid(*this));
}

ViewController::~ViewController()
{
    // The view's back pointer is cleared only while it still points at this controller, since the
    // view may since belong to another.
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
}

std::shared_ptr<View> ViewController::view()
{
    // The view loads lazily. loadView may set one, the fallback covers a loadView that did not,
    // and viewDidLoad runs once per view created here.
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(View::create(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadViewIfNeeded()
{
    view();
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // The old view's back pointer is cleared only while it still points here.
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    m_view = std::move(view);
    if (m_view)
        m_view->m_viewController = this;
}

void ViewController::loadView()
{
    setView(View::create(Screen::mainScreen().bounds()));
}

void ViewController::presentViewController(std::shared_ptr<ViewController> viewController, bool animated, Completion completion,
    Completion refused)
{
    auto self = weak_from_this().lock();
    // Presenting needs a controller owned by a shared pointer, because the queued request must
    // keep it alive.
    if (!self) {
        Log::line("Warning: Attempt to present from " + nameOf(this) + ", which is not held by a shared pointer");
        if (refused)
            MainQueue::defer(std::move(refused));
        return;
    }
    // Until its turn comes the request is known to both screens, so that a screen waiting to come up
    // counts as up, and a screen closed before it came up can still be taken down after it.
    auto presenter = Presentation::container(self);
    // The counter lives on the container and drops when the request's turn comes, whether or not
    // present then accepts it.
    ++presenter->m_pendingPresentations;
    if (viewController)
        viewController->m_pendingPresenter = presenter;
    runOrQueue([self, presenter, viewController = std::move(viewController), animated, completion = std::move(completion),
                   refused = std::move(refused)]() mutable {
        --presenter->m_pendingPresentations;
        // The pending presenter is cleared only if no later request has replaced it.
        if (viewController && viewController->m_pendingPresenter.lock() == presenter)
            viewController->m_pendingPresenter.reset();
        Presentation::present(self, std::move(viewController), animated, std::move(completion), std::move(refused));
    });
}

void ViewController::dismissViewController(bool animated, Completion completion)
{
    auto self = weak_from_this().lock();
    if (!self) {
        Log::line("Warning: Attempt to dismiss from " + nameOf(this) + ", which is not held by a shared pointer");
        return;
    }
    runOrQueue([self, animated, completion = std::move(completion)]() mutable {
        Presentation::dismiss(self, animated, std::move(completion));
    });
}

void ViewController::dismissPresentedViewController(const std::shared_ptr<ViewController>& presented, bool animated)
{
    auto self = weak_from_this().lock();
    if (!self || !presented)
        return;
    // A weak pointer lets a controller that is destroyed while waiting turn the request into a
    // no-op.
    std::weak_ptr<ViewController> expected = presented;
    runOrQueue([self, expected, animated] {
        auto target = expected.lock();
        // A stale request does nothing if the target is no longer presented by the container or is
        // already leaving, so a repeated call dismisses only once.
        if (target && Presentation::container(self)->m_presented == target && !target->m_beingDismissed)
            Presentation::dismiss(self, animated, {});
    });
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const
{
    // The links are stored on the container, so a child answers through its parent chain.
    if (auto presenting = m_presenting.lock())
        return presenting;
    if (auto parent = parentViewController())
        return parent->presentingViewController();
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const
{
    if (m_presented)
        return m_presented;
    if (auto parent = parentViewController())
        return parent->presentedViewController();
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    // Adding a controller to itself, or adding null, is ignored.
    if (!child || child.get() == this)
        return;
    if (auto old = child->parentViewController()) {
        // Adding a child to its current parent again is ignored; a child of another parent is
        // moved here.
        if (old.get() == this)
            return;
        child->removeFromParentViewController();
    }
    child->m_parent = weak_from_this();
    m_children.push_back(child);
    child->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController()
{
    auto parent = parentViewController();
    if (!parent)
        return;
    // The parent's list may hold the last reference, so the controller is kept alive until the
    // call returns.
    auto keep = weak_from_this().lock();
    std::erase_if(parent->m_children, [this](const auto& child) { return child.get() == this; });
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller never finds itself.
    for (auto vc = parentViewController(); vc; vc = vc->parentViewController()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(vc))
            return navigation;
    }
    return nullptr;
}

void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    if (m_view) {
        if (Window* window = m_view->window())
            window->treeChanged();
    }
}

void ViewController::setTitle(std::string title)
{
    m_title = std::move(title);
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // Each orientation is one bit of the mask; for example, an orientation whose value is 2 tests
    // bit 1 << 2 = 4.
    return supportedInterfaceOrientations() & (1u << static_cast<uint32_t>(orientation));
}

void ViewController::viewWillAppear(bool)
{
}

void ViewController::viewDidAppear(bool)
{
}

void ViewController::viewWillDisappear(bool)
{
}

void ViewController::viewDidDisappear(bool)
{
}

void ViewController::didReceiveMemoryWarning()
{
}

void ViewController::setAnimatedTransitionDuration(std::chrono::milliseconds duration)
{
    // A value of zero or less makes later transitions jump straight to their end, with their
    // completion deferred.
    s_transitionDuration = duration;
}

std::chrono::milliseconds ViewController::animatedTransitionDuration()
{
    return s_transitionDuration;
}

std::shared_ptr<ViewController> ViewController::pendingPresentingViewController() const
{
    if (auto presenter = m_pendingPresenter.lock())
        return presenter;
    if (auto parent = parentViewController())
        return parent->pendingPresentingViewController();
    return nullptr;
}

bool ViewController::hasPendingPresentation() const
{
    // The count is kept on the container, so a child asks at the top of its parent chain.
    if (auto parent = parentViewController())
        return parent->hasPendingPresentation();
    return m_pendingPresentations > 0;
}

bool ViewController::isTransitionInProgress()
{
    // Busy is true from the moment a present or dismiss starts until its completion has run.
    return transitions().busy;
}

}
