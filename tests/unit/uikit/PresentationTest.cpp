/*
 * Checks modal presentation and dismissal of view controllers in a key window. It covers the order
 * of appearance callbacks, completions run once and only after their transition, refusals, a
 * transition queue in which requests wait their turn, dismissal of stacked screens, presentation
 * from child screens, touch and status-bar coverage, alerts and the navigation stack. Screen
 * writes its lifecycle callbacks to a shared journal and lets a test set its status-bar
 * preferences. The fixture shortens animated transitions to 40 ms, shows root in a fresh window
 * and waits for it to appear. Teardown waits out any transition before clearing the key window, so
 * no transition spills into the next test.
 */
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoopPump.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Lifecycle entries named "<screen>.<callback>", plus markers pushed by completions.
std::vector<std::string> journal;

// A view controller that journals its lifecycle under a given name.
class Screen : public ViewController {
public:
    static std::shared_ptr<Screen> make(std::string name) { return std::make_shared<Screen>(std::move(name)); }
    explicit Screen(std::string name)
        : m_name(std::move(name))
    {
    }
    void viewDidLoad() override { journal.push_back(m_name + ".didLoad"); }
    void viewWillAppear(bool) override { journal.push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(m_name + ".didDisappear"); }
    StatusBarStyle preferredStatusBarStyle() const override { return m_style; }
    bool prefersStatusBarHidden() const override { return m_hidden; }

    // Public so tests can set the status-bar preferences that the two overrides report.
    StatusBarStyle m_style { StatusBarStyle::Default };
    bool m_hidden { false };

private:
    std::string m_name;
};

// A container that lets dismissal requests through only while it presents something.
class FilteringContainer : public NavigationController {
public:
    static std::shared_ptr<FilteringContainer> make(std::shared_ptr<ViewController> root)
    {
        auto container = std::make_shared<FilteringContainer>();
        container->initWithRoot(std::move(root));
        return container;
    }
    void dismissViewController(bool animated, Completion completion) override
    {
        // Forwarding only while something is presented drops a request to dismiss the container
        // itself, completion included.
        if (presentedViewController())
            NavigationController::dismissViewController(animated, std::move(completion));
    }
};

class Presentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        // 40 ms keeps animated transitions short, and later waits of 60 ms or more outlast them.
        ViewController::setAnimatedTransitionDuration(40ms);
        window = Window::create({ 0, 0, 375, 667 });
        root = Screen::make("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Tests start once root has appeared, with an empty journal.
        PUMP_UNTIL(!journal.empty() && journal.back() == "root.didAppear");
        journal.clear();
    }
    void TearDown() override
    {
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        Application::sharedApplication().setKeyWindow(nullptr);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Screen> root;
};

}

TEST_F(Presentation, PresentAndDismissRunTheCallbacksInOrderAndEachCompletionOnce)
{
    // Non-animated and animated requests must give the same order.
    for (bool animated : { false, true }) {
        journal.clear();
        auto modal = Screen::make("modal");
        int presented = 0;
        int dismissed = 0;
        root->presentViewController(modal, animated, [&] { ++presented; journal.push_back("presented"); });
        // The links are set at once, the completion only after the transition.
        EXPECT_EQ(root->presentedViewController(), modal);
        EXPECT_EQ(modal->presentingViewController(), root);
        EXPECT_EQ(presented, 0);
        // The presented view goes directly into the window, not into root's view.
        EXPECT_EQ(modal->view()->superview(), window.get());
        PUMP_UNTIL(presented == 1);
        EXPECT_EQ(window->topViewController(), modal);

        root->dismissViewController(animated, [&] { ++dismissed; journal.push_back("dismissed"); });
        EXPECT_EQ(root->presentedViewController(), modal); // until the dismissal ends
        PUMP_UNTIL(dismissed == 1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(modal->presentingViewController(), nullptr);
        EXPECT_EQ(modal->view()->superview(), nullptr);
        // Pumping past the 40 ms transition would catch a completion that ran a second time.
        hybridtest::pumpFor(60ms);
        EXPECT_EQ(presented, 1);
        EXPECT_EQ(dismissed, 1);
        // The incoming screen's will-callback comes before the outgoing one's, the did-callbacks
        // follow in the same order, and each completion comes last.
        EXPECT_EQ(journal, (std::vector<std::string> {
                               "modal.didLoad", "modal.willAppear", "root.willDisappear", "modal.didAppear", "root.didDisappear", "presented",
                               "modal.willDisappear", "root.willAppear", "modal.didDisappear", "root.didAppear", "dismissed" }))
            << "animated " << animated;
    }
}

TEST_F(Presentation, ThePresentedScreenDismissesThroughItsPresenterAndANullRequestDoesNothing)
{
    auto modal = Screen::make("modal");
    root->presentViewController(modal, false);
    bool done = false;
    // Asked of the presented screen, the request goes to its presenter, root.
    modal->dismissViewController(true, [&] { done = true; });
    PUMP_UNTIL(done);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Nothing presented and no presenter: nothing happens, the completion never runs.
    bool ran = false;
    root->dismissViewController(false, [&] { ran = true; });
    hybridtest::pumpFor(30ms);
    EXPECT_FALSE(ran);
}

TEST_F(Presentation, RefusedPresentationsLeaveEverythingAsItWasAndTellTheirAskerOnce)
{
    auto first = Screen::make("first");
    auto second = Screen::make("second");
    int firstShown = 0;
    int firstRefused = 0;
    // first is accepted and comes up; its refusal callback must never run.
    root->presentViewController(first, false, [&] { ++firstShown; }, [&] { ++firstRefused; });
    bool secondDone = false;
    int secondRefused = 0;
    // root already has first pending, so second is refused once and its completion never runs.
    root->presentViewController(second, false, [&] { secondDone = true; }, [&] { ++secondRefused; });
    // A screen can be presented only once at a time.
    int selfRefused = 0;
    // first is already presented, so it cannot be presented again from itself.
    first->presentViewController(first, false, {}, [&] { ++selfRefused; });
    PUMP_UNTIL(!ViewController::isTransitionInProgress() && secondRefused == 1 && selfRefused == 1);
    hybridtest::pumpFor(20ms);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(secondRefused, 1);
    EXPECT_EQ(selfRefused, 1);
    EXPECT_EQ(firstShown, 1);
    EXPECT_EQ(firstRefused, 0);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(second->presentingViewController(), nullptr);

    // Refused at once, with no transition running: the asker still hears of it only after the call.
    int refusedNow = 0;
    // second is refused again, since root presents first.
    root->presentViewController(second, false, {}, [&] { ++refusedNow; });
    EXPECT_EQ(refusedNow, 0);
    PUMP_UNTIL(refusedNow == 1);
}

// A request waiting in the transition queue behind a screen that is leaving: the screen it will go
// on counts as presenting, and the waiting screen (or a child in it) knows where it will go, so that
// a close before it came up can take it down right after.
TEST_F(Presentation, AWaitingPresentationIsKnownToBothScreensUntilItsTurnComes)
{
    auto leaving = Screen::make("leaving");
    root->presentViewController(leaving, false);
    // Once leaving is up, its animated dismissal takes the transition, and nothing waits yet.
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    root->dismissViewController(true);
    EXPECT_FALSE(root->hasPendingPresentation());

    auto page = Screen::make("page");
    auto container = FilteringContainer::make(page);
    bool shown = false;
    // Queued behind that dismissal, this request makes root report a pending presentation, and
    // both the container and its page name root as where they will go.
    root->presentViewController(container, true, [&] { shown = true; });
    EXPECT_TRUE(root->hasPendingPresentation());
    EXPECT_EQ(container->pendingPresentingViewController(), root);
    EXPECT_EQ(page->pendingPresentingViewController(), root);
    EXPECT_EQ(page->presentingViewController(), nullptr) << "not presented while it waits";

    // Asked of the screen it will go on, a dismissal queued now follows the presentation.
    bool gone = false;
    // Queued behind the presentation, this dismissal takes the container down once it has come up.
    page->pendingPresentingViewController()->dismissViewController(true, [&] { gone = true; });
    PUMP_UNTIL(shown);
    EXPECT_FALSE(root->hasPendingPresentation());
    EXPECT_EQ(page->pendingPresentingViewController(), nullptr);
    EXPECT_EQ(page->presentingViewController(), root);
    PUMP_UNTIL(gone);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Only root is left in the window's stack.
    EXPECT_EQ(window->presentationStack(), (std::vector<std::shared_ptr<ViewController>> { root }));
}

// Two screens queued behind a leaving one: the first comes up, the second is refused. A dismissal
// aimed at the refused one, queued after both, must not take down the first in its place.
TEST_F(Presentation, ADismissalAimedAtARefusedScreenLeavesTheOneThatCameUpInstead)
{
    auto leaving = Screen::make("leaving");
    root->presentViewController(leaving, false);
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    root->dismissViewController(true);

    auto cameUp = Screen::make("cameUp");
    auto refused = FilteringContainer::make(Screen::make("page"));
    bool wasRefused = false;
    // Both wait behind the dismissal; cameUp comes up first, so refused is turned away because
    // root already presents something.
    root->presentViewController(cameUp, true);
    root->presentViewController(refused, true, {}, [&] { wasRefused = true; });
    // The dismissal names its target, so a target that never came up leaves cameUp in place.
    root->dismissPresentedViewController(refused, true);
    PUMP_UNTIL(wasRefused && !ViewController::isTransitionInProgress());
    hybridtest::pumpFor(60ms);
    EXPECT_EQ(root->presentedViewController(), cameUp);
    EXPECT_FALSE(cameUp->isBeingDismissed());

    // Aimed at the screen that is up, it dismisses it.
    root->dismissPresentedViewController(cameUp, true);
    // Naming the screen that is up lets the dismissal proceed, leaving root alone in the stack.
    PUMP_UNTIL(!ViewController::isTransitionInProgress() && !root->presentedViewController());
    EXPECT_EQ(window->presentationStack(), (std::vector<std::shared_ptr<ViewController>> { root }));
}

TEST_F(Presentation, RequestsDuringATransitionWaitAndAreJudgedWhenTheirTurnComes)
{
    auto modal = Screen::make("modal");
    int firstDismissal = 0;
    int secondDismissal = 0;
    // Animated, so the requests below are made while the presentation is still running.
    root->presentViewController(modal, true);
    // Asked while the presentation still runs: the dismissal follows it.
    root->dismissViewController(true, [&] { ++firstDismissal; });
    // The second finds nothing presented any more when its turn comes.
    root->dismissViewController(true, [&] { ++secondDismissal; });
    EXPECT_EQ(root->presentedViewController(), modal);
    PUMP_UNTIL(firstDismissal == 1);
    hybridtest::pumpFor(100ms);
    EXPECT_EQ(secondDismissal, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // root appeared again as the last lifecycle event.
    EXPECT_EQ(journal.back(), "root.didAppear");
}

TEST_F(Presentation, DismissingTakesEveryScreenAboveAlong)
{
    auto a = Screen::make("a");
    auto b = Screen::make("b");
    root->presentViewController(a, false);
    a->presentViewController(b, false);
    // b's request may wait behind a's transition, so the loop is pumped until b is up and no
    // transition runs.
    PUMP_UNTIL(a->presentedViewController() == b && !ViewController::isTransitionInProgress());
    EXPECT_EQ(window->presentationStack(), (std::vector<std::shared_ptr<ViewController>> { root, a, b }));
    bool done = false;
    // One dismissal from root takes down a and b together and runs one completion.
    root->dismissViewController(false, [&] { done = true; });
    PUMP_UNTIL(done);
    EXPECT_EQ(window->presentationStack(), (std::vector<std::shared_ptr<ViewController>> { root }));
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(Presentation, AChildScreenPresentsFromItsContainerAndAnOverriddenDismissalIsHonoured)
{
    auto page = Screen::make("page");
    auto container = FilteringContainer::make(page);
    root->presentViewController(container, false);
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    EXPECT_EQ(page->navigationController(), container);
    // page is presented only through its container, yet it reports root as its presenter.
    EXPECT_EQ(page->presentingViewController(), root);

    // The container ignores a dismissal while it presents nothing; its completion never runs.
    bool ignored = false;
    container->dismissViewController(true, [&] { ignored = true; });
    hybridtest::pumpFor(30ms);
    EXPECT_FALSE(ignored);
    EXPECT_EQ(root->presentedViewController(), container);

    // A child presents from its container; the container then lets the dismissal through.
    auto sheet = Screen::make("sheet");
    // The presentation is made from the container, which becomes sheet's presenter at once, with
    // no pumping.
    page->presentViewController(sheet, false);
    EXPECT_EQ(container->presentedViewController(), sheet);
    bool sheetGone = false;
    // Now that the container presents sheet, the dismissal passes and removes only sheet.
    container->dismissViewController(false, [&] { sheetGone = true; });
    PUMP_UNTIL(sheetGone);
    EXPECT_EQ(root->presentedViewController(), container);

    bool closed = false;
    // page's presenter is root, so this dismisses the container that holds page.
    page->presentingViewController()->dismissViewController(true, [&] { closed = true; });
    PUMP_UNTIL(closed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(Presentation, AFullScreenPresentationCoversWhatLiesBelowForTouchesAndTheStatusBar)
{
    auto below = Button::create(ButtonType::Custom, { 0, 0, 375, 667 });
    root->view()->addSubview(below);
    auto modal = Screen::make("modal");
    modal->m_style = StatusBarStyle::LightContent;
    modal->m_hidden = true;
    root->presentViewController(modal, false);
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    // Index 1: root's view at index 0 is fully covered by the modal and is skipped.
    EXPECT_EQ(window->firstVisibleSubview(), 1u);
    // The tap lands on the modal's view, not on the button beneath it.
    EXPECT_EQ(window->sendTap({ 100, 100 }), modal->view());
    EXPECT_EQ(window->statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_TRUE(window->statusBarHidden());
    // While the status bar is hidden, its frame is empty.
    EXPECT_TRUE(Application::sharedApplication().statusBarFrame().isEmpty());

    // A navigation container with a hidden bar lets its top screen decide the status bar.
    auto page = Screen::make("page");
    page->m_style = StatusBarStyle::LightContent;
    auto container = NavigationController::create(page);
    modal->presentViewController(container, false);
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    // With its bar shown, the container decides the status bar itself: shown, in the default
    // style.
    EXPECT_FALSE(window->statusBarHidden());
    EXPECT_EQ(window->statusBarStyle(), StatusBarStyle::Default);
    container->setNavigationBarHidden(true);
    // With its bar hidden, page's preference for light content takes over, and the bar comes back
    // at full width and 20 high.
    EXPECT_EQ(window->statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_EQ(Application::sharedApplication().statusBarFrame(), Rect(0, 0, 375, 20));
}

TEST_F(Presentation, AnAlertKeepsTheScreenVisibleAndRunsTheHandlerOnceAfterItHasGone)
{
    auto alert = AlertController::create("Common.Failure", "This deivce does not support QR scan");
    std::vector<std::string> handled;
    auto ok = AlertAction::create("Common.OK", AlertActionStyle::Cancel, [&](const AlertAction& action) {
        // The handler notes whether the alert still has a presenter when it runs, to show that it
        // runs after the dismissal.
        handled.push_back(action.title() + (alert->presentingViewController() ? " while shown" : " after"));
    });
    alert->addAction(ok);
    ASSERT_TRUE(alert->show());
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    EXPECT_EQ(window->topViewController(), alert);
    // Unlike a full-screen screen, the alert leaves index 0, root's view, visible.
    EXPECT_EQ(window->firstVisibleSubview(), 0u); // the screen below stays visible

    ASSERT_EQ(alert->actionButtons().size(), 1u);
    auto button = alert->actionButtons()[0];
    // The button's centre is converted to window coordinates, with no target view, so the tap
    // lands on it.
    Point center = button->convertPointToView({ button->bounds().width() / 2, button->bounds().height() / 2 }, nullptr);
    EXPECT_EQ(window->sendTap(center), button);
    window->sendTap(center); // a second tap while it fades out does nothing
    PUMP_UNTIL(!handled.empty());
    hybridtest::pumpFor(60ms);
    // The handler ran once, after the alert had gone.
    EXPECT_EQ(handled, std::vector<std::string> { "Common.OK after" });
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // An action the alert does not hold cannot be pressed.
    EXPECT_FALSE(alert->press(AlertAction::create("other", AlertActionStyle::Default)));
}

TEST(NavigationControllerStack, PushPopAndBar)
{
    auto first = ViewController::create();
    auto second = ViewController::create();
    second->setTitle("扫一扫");
    auto nav = NavigationController::create(first);
    auto view = nav->view();
    // The root screen's view is placed inside the navigation controller's view.
    EXPECT_EQ(first->view()->superview(), view.get());
    nav->pushViewController(second, false);
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_EQ(second->navigationController(), nav);
    // Pushing removes the covered screen's view and shows the title of the new top screen in the
    // bar.
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(nav->navigationBar()->title(), "扫一扫");
    // The bar lies over the content, below the status bar.
    EXPECT_EQ(view->subviews().back(), nav->navigationBar());
    nav->setNavigationBarHidden(true, true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(nav->popViewController(false), second);
    // Popping stops at the root and returns null.
    EXPECT_EQ(nav->popViewController(false), nullptr); // the root stays
    // Popping puts the root's view back and detaches the popped screen from its parent.
    EXPECT_EQ(first->view()->superview(), view.get());
    EXPECT_EQ(second->parentViewController(), nullptr);
}
