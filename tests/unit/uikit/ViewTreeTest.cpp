/*
 * Tests for the view tree: subview ordering and moving views between parents, refusing cycles and
 * who owns a view, converting points between views, keeping frame, bounds and center in step,
 * autoresizing, hit testing, control touch events, weak action targets, and Rect formatting and
 * intersection. Each test builds its own views, so no state is shared between them.
 */
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ViewTree, SubviewsKeepZOrderThroughInsertMoveAndRemove)
{
    auto root = View::create({ 0, 0, 100, 100 });
    auto a = View::create();
    auto b = View::create();
    auto c = View::create();
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back, so c goes behind a and b; subviews lists views from back to front.
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { c, a, b }));

    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { a, b, c }));
    // c moves from the front to just below a, giving c, a, b.
    root->insertSubviewBelow(c, a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { c, a, b }));
    root->insertSubviewAbove(c, b);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { a, b, c }));
    // Adding a subview again moves it to the front instead of holding it twice.
    root->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { b, c, a }));

    // Moving to another parent takes the view out of the old one.
    auto other = View::create();
    other->addSubview(b);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { c, a }));
    // superview is a plain pointer to the new parent; the old parent's list no longer holds b.
    EXPECT_EQ(b->superview(), other.get());

    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { c }));
}

TEST(ViewTree, RefusesCyclesAndSurvivesLosingTheLastReference)
{
    auto root = View::create();
    auto child = View::create();
    root->addSubview(child);
    // Neither attempt changes the tree: root does not become child's subview, and child does not
    // become its own.
    child->addSubview(root); // would make a cycle
    child->addSubview(child);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(child->subviews().empty());

    std::weak_ptr<View> weak = child;
    // After the reset only root's subview list owns child; the temporary from lock() keeps it
    // alive during removeFromSuperview, and once that call returns nothing owns it.
    child.reset();
    ASSERT_FALSE(weak.expired());
    weak.lock()->removeFromSuperview(); // the parent held the last reference
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(root->subviews().empty());
}

TEST(ViewTree, ConvertsPointsThroughFramesAndBoundsOrigins)
{
    auto root = View::create({ 0, 0, 320, 480 });
    auto outer = View::create({ 10, 20, 200, 200 });
    auto inner = View::create({ 5, 7, 50, 50 });
    root->addSubview(outer);
    outer->addSubview(inner);
    // A null target means the top of the tree: (1, 1) plus inner's origin (5, 7) plus outer's
    // origin (10, 20) gives (16, 28).
    EXPECT_EQ(inner->convertPointToView({ 1, 1 }, nullptr), (Point { 16, 28 }));
    EXPECT_EQ(inner->frameInWindow(), Rect(15, 27, 50, 50));
    EXPECT_EQ(inner->convertPointFromView({ 16, 28 }, nullptr), (Point { 1, 1 }));
    EXPECT_EQ(inner->convertPointToView({ 0, 0 }, outer.get()), (Point { 5, 7 }));

    // A scrolled superview (bounds origin moved) shifts what lies inside it.
    outer->setBounds({ 0, 100, 200, 200 });
    EXPECT_EQ(outer->frame(), Rect(10, 20, 200, 200));
    // Outer's bounds origin y of 100 moves its content up: x = 10 + 5 = 15 and y = 20 + 7 - 100 =
    // -73, while outer's frame stays the same.
    EXPECT_EQ(inner->convertPointToView({ 0, 0 }, nullptr), (Point { 15, -73 }));
}

TEST(ViewTree, FrameBoundsAndCenterStayConsistent)
{
    auto view = View::create({ 10, 20, 100, 50 });
    // The center is the origin plus half the size: (10 + 50, 20 + 25).
    EXPECT_EQ(view->center(), (Point { 60, 45 }));
    view->setCenter({ 0, 0 });
    EXPECT_EQ(view->frame(), Rect(-50, -25, 100, 50));
    // Changing the bounds size keeps the center.
    view->setBounds({ 0, 0, 20, 10 });
    // A 20 by 10 size around the kept center (0, 0) puts the origin at (-10, -5).
    EXPECT_EQ(view->frame(), Rect(-10, -5, 20, 10));
    EXPECT_EQ(view->layer()->position(), (Point { 0, 0 }));
    view->layer()->setPosition({ 100, 100 });
    // The layer's position is the view's center, so moving it to (100, 100) gives the origin (100
    // - 10, 100 - 5).
    EXPECT_EQ(view->frame(), Rect(90, 95, 20, 10));
}

// One autoresizing case: a child's mask and its frame before and after the parent's resize.
struct AutoresizingCase {
    uint32_t mask;
    Rect before;
    Rect after;
};

// Worked case: left and right margins of 110 each share the 160-point width change equally, so x
// becomes 110 + 80 = 190; with both margin and width at zero length, the change is split in half,
// giving x 80 and width 80.
TEST(ViewTree, AutoresizingMasksFollowTheSuperviewsResize)
{
    // Superview 320 x 568 becomes 480 x 320 (width +160, height -248).
    const AutoresizingCase cases[] = {
        { AutoresizingNone, { 10, 10, 100, 100 }, { 10, 10, 100, 100 } },
        { AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, { 0, 0, 320, 529 }, { 0, 0, 480, 281 } },
        { AutoresizingFlexibleLeftMargin, { 220, 0, 100, 50 }, { 380, 0, 100, 50 } },
        { AutoresizingFlexibleRightMargin | AutoresizingFlexibleBottomMargin, { 10, 10, 100, 50 }, { 10, 10, 100, 50 } },
        // Margins on both sides share the change after their lengths: 160 * 110/220 each side.
        { AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, { 110, 0, 100, 20 }, { 190, 0, 100, 20 } },
        // Four flexible margins (mask 45) share each change after the margins' lengths.
        { 45, { 150, 254, 20, 20 }, { 230, 254 - 248.0 * 254 / 548, 20, 20 } },
        // The address label (mask 14): width and right margin share the width change; top margin takes the height change.
        { 14, { 5, 529, 315, 0 }, { 5, 281, 475, 0 } },
        // Flexible parts that are all of zero length share the change equally.
        { AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth, { 0, 0, 0, 0 }, { 80, 0, 80, 0 } },
    };
    // Each case gets a fresh parent, and the child is added before the resize so that its mask is
    // applied to it.
    for (auto& test : cases) {
        auto parent = View::create({ 0, 0, 320, 568 });
        auto child = View::create(test.before);
        child->setAutoresizingMask(test.mask);
        parent->addSubview(child);
        parent->setFrame({ 0, 0, 480, 320 });
        // A tolerance is used because shared changes such as 248 * 254 / 548 are not whole
        // numbers.
        EXPECT_NEAR(child->frame().x(), test.after.x(), 1e-9) << "mask " << test.mask;
        EXPECT_NEAR(child->frame().y(), test.after.y(), 1e-9) << "mask " << test.mask;
        EXPECT_NEAR(child->frame().width(), test.after.width(), 1e-9) << "mask " << test.mask;
        EXPECT_NEAR(child->frame().height(), test.after.height(), 1e-9) << "mask " << test.mask;
    }
}

TEST(ViewTree, AutoresizingIsSkippedWhenTheSuperviewOptsOutAndReachesGrandchildren)
{
    auto parent = View::create({ 0, 0, 100, 100 });
    auto child = View::create({ 0, 0, 100, 100 });
    auto grandchild = View::create({ 0, 0, 100, 10 });
    child->setAutoresizingMask(AutoresizingFlexibleWidth);
    grandchild->setAutoresizingMask(AutoresizingFlexibleWidth);
    parent->addSubview(child);
    child->addSubview(grandchild);
    parent->setFrame({ 0, 0, 200, 100 });
    // The child widens from 100 to 200, and the grandchild's own mask then widens it the same way.
    EXPECT_EQ(grandchild->frame().width(), 200);

    parent->setAutoresizesSubviews(false);
    parent->setFrame({ 0, 0, 50, 100 });
    // With autoresizing turned off on the parent, shrinking it to 50 leaves the child at its
    // earlier 200.
    EXPECT_EQ(child->frame().width(), 200);
}

// (10, 10) lies in hidden, transparent, inert and inertChild; all are passed over, inertChild too
// because its parent takes no touches, so front is hit.
TEST(HitTest, FindsTheFrontMostViewThatTakesTouches)
{
    auto root = View::create({ 0, 0, 320, 480 });
    auto back = View::create({ 0, 0, 320, 480 });
    auto front = View::create({ 0, 0, 100, 100 });
    auto hidden = View::create({ 0, 0, 50, 50 });
    auto transparent = View::create({ 0, 0, 40, 40 });
    auto inert = View::create({ 0, 0, 30, 30 });
    auto inertChild = View::create({ 0, 0, 30, 30 });
    hidden->setHidden(true);
    // 0.005 is expected to count as too transparent to take touches.
    transparent->setAlpha(0.005);
    inert->setUserInteractionEnabled(false);
    inert->addSubview(inertChild);
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(hidden);
    front->addSubview(transparent);
    front->addSubview(inert);

    // Hidden, nearly transparent and non-interactive views (with all inside them) let the touch through.
    EXPECT_EQ(root->hitTest({ 10, 10 }), front);
    EXPECT_EQ(root->hitTest({ 150, 150 }), back);
    // Right and bottom edges lie outside.
    EXPECT_EQ(root->hitTest({ 100, 50 }), back);
    EXPECT_EQ(root->hitTest({ 320, 10 }), nullptr);
    EXPECT_EQ(root->hitTest({ -1, 10 }), nullptr);
    // A subview sticking out of its superview is not hit outside the superview.
    auto outside = View::create({ 90, 90, 50, 50 });
    front->addSubview(outside);
    EXPECT_EQ(root->hitTest({ 95, 95 }), outside);
    // (120, 120) is inside outside's frame but beyond front's 100 by 100 bounds, so hit testing
    // never reaches outside there.
    EXPECT_EQ(root->hitTest({ 120, 120 }), back);
}

TEST(HitTest, ATouchOnAnImageInsideAButtonReachesTheButton)
{
    auto window = Window::create({ 0, 0, 375, 667 });
    auto bar = View::create({ 0, 0, 375, 60 });
    auto button = Button::create(ButtonType::Custom, { 7.5, 0, 60, 60 });
    auto arrow = ImageView::create(Rect(0, 28, 20, 20));
    auto label = Label::create({ 137.5, 28, 100, 20 });
    button->addSubview(arrow);
    bar->addSubview(button);
    bar->addSubview(label);
    window->addSubview(bar);
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++pressed; });

    // (10, 35) lands in the arrow image (button-local 2.5, 35), yet the button is returned and its
    // touch-up-inside action runs once.
    EXPECT_EQ(window->sendTap({ 10, 35 }), button);
    EXPECT_EQ(pressed, 1);
    // The label takes no touches: the bar gets it and nothing is pressed.
    EXPECT_EQ(window->sendTap({ 150, 35 }), bar);
    EXPECT_EQ(pressed, 1);
}

TEST(Control, TouchUpInsideOnlyWhenTheTouchEndsOnTheControl)
{
    auto window = Window::create({ 0, 0, 200, 200 });
    auto button = Button::create(ButtonType::System, { 10, 10, 50, 50 });
    window->addSubview(button);
    std::vector<std::string> events;
    button->addAction(ControlEventTouchDown, [&](Control&) { events.push_back("down"); });
    button->addAction(ControlEventTouchUpInside, [&](Control&) { events.push_back("inside"); });
    button->addAction(ControlEventTouchUpOutside, [&](Control&) { events.push_back("outside"); });

    // Touching down highlights the button; ending at (150, 150), outside its 10 to 60 frame, sends
    // touch-up-outside and clears the highlight.
    window->sendTouch(TouchPhase::Began, { 20, 20 });
    EXPECT_TRUE(button->isHighlighted());
    window->sendTouch(TouchPhase::Ended, { 150, 150 });
    EXPECT_FALSE(button->isHighlighted());
    window->sendTouch(TouchPhase::Began, { 20, 20 });
    window->sendTouch(TouchPhase::Ended, { 40, 40 });
    EXPECT_EQ(events, (std::vector<std::string> { "down", "outside", "down", "inside" }));

    // A disabled button sends nothing.
    button->setEnabled(false);
    // Once disabled, a tap records none of the four events.
    window->sendTap({ 20, 20 });
    EXPECT_EQ(events.size(), 4u);
}

namespace {
// Counts how many times the button calls it.
struct Target {
    int calls { 0 };
    void fire() { ++calls; }
};
}

TEST(Control, ATargetIsHeldWeakly)
{
    auto button = Button::create();
    auto target = std::make_shared<Target>();
    // The target is passed as a shared_ptr with a member pointer; the expired weak_ptr after the
    // reset shows the button kept no strong reference.
    button->addTarget(target, &Target::fire, ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(target->calls, 1);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());
    // Nothing is checked here beyond the call returning, since the dead target must be skipped.
    button->sendActionsForControlEvents(ControlEventTouchUpInside); // must not touch the dead target
}

TEST(Geometry, RectDescriptionUsesTheShortestNumbers)
{
    // Numbers are printed in their shortest form: 264.5 stays as it is, -0.0 prints as 0 and 1e6
    // as 1000000.
    EXPECT_EQ(Rect(0, 39, 320, 529).description(), "{{0, 39}, {320, 529}}");
    EXPECT_EQ(Rect(160, 264.5, 20, 20).description(), "{{160, 264.5}, {20, 20}}");
    EXPECT_EQ(Rect(-0.0, 0.1, 1e6, 2).description(), "{{0, 0.1}, {1000000, 2}}");
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection({ 5, 5, 10, 10 }), Rect(5, 5, 5, 5));
    // Rectangles that do not overlap give an empty intersection.
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection({ 20, 20, 1, 1 }).isEmpty());
}
