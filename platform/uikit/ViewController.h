#pragma once

#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/StatusBarStyle.h"
#include "platform/uikit/View.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NavigationController;

enum class ModalPresentationStyle : long {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
};

enum class ModalTransitionStyle : long {
    CoverVertical = 0,
    FlipHorizontal = 1,
    CrossDissolve = 2,
    PartialCurl = 3,
};

// Manages one screen: its root view (made on first use by `loadView`, then `viewDidLoad`), its
// appearance callbacks, and the screens it presents modally.
//
// Presentation and dismissal take effect in one transition at a time, app-wide: a request made while
// another transition runs waits for it. A transition ends (with `viewDidAppear`/`viewDidDisappear`
// and then its completion, called exactly once) after its animation, or on a later turn of the main
// queue when not animated. `presentedViewController` is set when the presentation begins and cleared
// when the dismissal ends. Views go into the presenting screen's window when there is one.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    using Completion = std::function<void()>;

    static std::shared_ptr<ViewController> create();
    virtual ~ViewController();

    // The root view, loaded on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    void loadViewIfNeeded();

    // Presents `viewController` over this screen. Refused (with a log line) when, at its turn in the
    // transition queue, this screen already presents one or `viewController` is already presented
    // elsewhere. Exactly one of the two blocks runs: `completion` once the screen is on screen, or
    // `refused` on a later turn of the main queue, so the asker always learns the outcome.
    // A child screen (in a navigation controller) presents from its container.
    void presentViewController(std::shared_ptr<ViewController> viewController, bool animated, Completion completion = {},
        Completion refused = {});
    // Dismisses the screen that this one presents (and every screen above it); when this one presents
    // nothing, asks the screen that presented it. With nothing to dismiss, nothing happens.
    virtual void dismissViewController(bool animated, Completion completion = {});
    // Dismisses `presented` only if, when the request's turn in the transition queue comes, it is the
    // screen that this one presents. A request that waited behind other transitions never takes down
    // a screen that came up meanwhile in place of one whose presentation was refused.
    void dismissPresentedViewController(const std::shared_ptr<ViewController>& presented, bool animated);

    std::shared_ptr<ViewController> presentingViewController() const;
    std::shared_ptr<ViewController> presentedViewController() const;
    // While a request to present this screen waits in the transition queue, the screen it will be
    // presented on (`presentingViewController` is set only once the request runs); else null. A child
    // screen answers for its container.
    std::shared_ptr<ViewController> pendingPresentingViewController() const;
    // True while a request to present a screen over this one (or its container) waits in the
    // transition queue: such a screen counts as up, though it is not on screen yet.
    bool hasPendingPresentation() const;
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }

    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    // The nearest navigation controller among this screen and its parents, or null.
    std::shared_ptr<NavigationController> navigationController() const;

    // Asks the window to read the status-bar questions again.
    void setNeedsStatusBarAppearanceUpdate();

    // A name for logs and control answers: the dynamic class's name ("MainViewController").
    virtual std::string className() const;
    const std::string& title() const { return m_title; }
    virtual void setTitle(std::string title);
    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }
    ModalTransitionStyle modalTransitionStyle() const { return m_modalTransitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_modalTransitionStyle = style; }

    // Status bar and rotation questions.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // The child whose answers stand for this screen's, or null.
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
    virtual bool shouldAutorotate() const { return true; }
    virtual uint32_t supportedInterfaceOrientations() const { return InterfaceOrientationMaskAllButUpsideDown; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;

    // Life cycle hooks. Subclasses call the base first.
    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void didReceiveMemoryWarning();
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }

    // The length of an animated transition. Tests shorten it.
    static void setAnimatedTransitionDuration(std::chrono::milliseconds duration);
    static std::chrono::milliseconds animatedTransitionDuration();
    // True while a presentation or dismissal runs anywhere in the application.
    static bool isTransitionInProgress();

protected:
    ViewController();
    // Called when a child is added or removed (navigation controllers keep their views in step).
    virtual void didMoveToParentViewController(ViewController*) { }

private:
    friend class Presentation;
    friend class NavigationController;

    std::shared_ptr<View> m_view;
    std::string m_title;
    ModalPresentationStyle m_modalPresentationStyle { ModalPresentationStyle::FullScreen };
    ModalTransitionStyle m_modalTransitionStyle { ModalTransitionStyle::CoverVertical };
    std::weak_ptr<ViewController> m_presenting;
    std::shared_ptr<ViewController> m_presented;
    // Requests waiting in the transition queue: the screen that will present this one, and the
    // number of screens waiting to be presented over this one.
    std::weak_ptr<ViewController> m_pendingPresenter;
    int m_pendingPresentations { 0 };
    std::weak_ptr<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_children;
    bool m_beingPresented { false };
    bool m_beingDismissed { false };
};

}
