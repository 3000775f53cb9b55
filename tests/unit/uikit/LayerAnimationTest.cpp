/*
 * Checks layer animations: the model value stays fixed, while presentation values are computed
 * from an animation's begin time plus an elapsed time. The tests cover linear interpolation,
 * repeats, autoreverse, fill forwards, replacement by key, removal, a mismatched value type,
 * opacity and sublayer links. Each test reads the begin time the layer stamped on the added
 * animation and asks for presentation values at offsets from it, so no real time passes.
 */
#include "platform/uikit/ImageView.h"

#include <cfloat>
#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A 3-second position animation that repeats FLT_MAX times and stays on the layer, held at its end
// value by fill forwards.
BasicAnimation scanSweep(Point from, Point to)
{
    auto animation = BasicAnimation::withKeyPath("position");
    animation.fromValue = from;
    animation.toValue = to;
    animation.duration = 3.0;
    // FLT_MAX is finite but so large that the animation outlasts any run.
    animation.repeatCount = FLT_MAX;
    animation.removedOnCompletion = false;
    animation.fillMode = FillMode::Forwards;
    return animation;
}

}

TEST(LayerAnimation, APositionSweepMovesOnlyWhatIsShownAndJumpsBackEachSweep)
{
    // The layer's position is the frame's centre, (56.25 + 262.5 / 2, 202.25 + 2 / 2) = (187.5,
    // 203.25).
    auto line = ImageView::create(Rect(56.25, 202.25, 262.5, 2));
    Point model = line->layer()->position();
    line->layer()->addAnimation(scanSweep({ 187.5, 202.25 }, { 187.5, 464.75 }));
    // animations() lists key and animation pairs; the begin time is set when the animation is
    // added.
    auto begin = line->layer()->animations().front().second.beginTime;

    EXPECT_EQ(line->layer()->position(), model); // the model value stays
    EXPECT_NEAR(line->layer()->presentationPosition(begin).y, 202.25, 1e-9);
    // Halfway through the 3-second sweep: 202.25 + (464.75 - 202.25) / 2 = 333.5, so the
    // interpolation is linear.
    EXPECT_NEAR(line->layer()->presentationPosition(begin + 1500ms).y, 333.5, 1e-6);
    // Without autoreverse each sweep starts again at the top.
    EXPECT_NEAR(line->layer()->presentationPosition(begin + 3001ms).y, 202.25 + 262.5 / 3000, 1e-6);
    // A huge finite repeat count still runs after hours.
    EXPECT_TRUE(line->layer()->hasRunningAnimations(begin + 10h));

    line->layer()->removeAllAnimations();
    // Once the animations are removed, the presentation falls back to the model value.
    EXPECT_EQ(line->layer()->presentationPosition(begin + 1500ms), model);
    EXPECT_FALSE(line->layer()->hasRunningAnimations(begin));
}

TEST(LayerAnimation, CompletionFillAndAutoreverse)
{
    auto view = View::create({ 0, 0, 10, 10 });
    Point model = view->layer()->position();
    auto animation = BasicAnimation::withKeyPath("position");
    animation.fromValue = Point { 0, 0 };
    animation.toValue = Point { 100, 0 };
    animation.duration = 1.0;

    // Removed on completion: back to the model value afterwards.
    view->layer()->addAnimation(animation, "a");
    auto begin = view->layer()->animations().front().second.beginTime;
    // At 2 s the 1-second animation has ended and, being removed on completion by default, no
    // longer shows.
    EXPECT_EQ(view->layer()->presentationPosition(begin + 2s), model);
    EXPECT_FALSE(view->layer()->hasRunningAnimations(begin + 2s));

    // Kept and filled forwards: stays at the end value.
    animation.removedOnCompletion = false;
    animation.fillMode = FillMode::Forwards;
    view->layer()->addAnimation(animation, "a"); // same key replaces
    ASSERT_EQ(view->layer()->animations().size(), 1u);
    begin = view->layer()->animations().front().second.beginTime;
    // Long after the end it still reads the end value of 100.
    EXPECT_NEAR(view->layer()->presentationPosition(begin + 5s).x, 100, 1e-9);

    // Autoreversing comes back to the start at the end of each cycle.
    animation.autoreverses = true;
    animation.repeatCount = 2;
    view->layer()->addAnimation(animation, "a");
    begin = view->layer()->animations().front().second.beginTime;
    // With autoreverse, each 1-second leg doubles a cycle to 2 s; at 1.5 s the value is halfway
    // back from 100 to 0, giving 50, and after both cycles it rests at the start, 0.
    EXPECT_NEAR(view->layer()->presentationPosition(begin + 1500ms).x, 50, 1e-6);
    EXPECT_NEAR(view->layer()->presentationPosition(begin + 10s).x, 0, 1e-9);
    // The three additions under key "a" left a single animation.
    EXPECT_EQ(view->layer()->animationKeys(), std::vector<std::string> { "a" });
}

TEST(LayerAnimation, SublayersAndOpacity)
{
    auto view = View::create({ 0, 0, 100, 100 });
    auto layer = Layer::create();
    layer->setFrame({ 0, 0, 50, 50 });
    view->layer()->addSublayer(layer);
    // superlayer() gives a raw pointer to the parent layer.
    EXPECT_EQ(layer->superlayer(), view->layer().get());
    // A 50 x 50 frame at the origin puts the position, its centre, at (25, 25).
    EXPECT_EQ(layer->position(), (Point { 25, 25 }));
    layer->removeFromSuperlayer();
    EXPECT_TRUE(view->layer()->sublayers().empty());

    auto fade = BasicAnimation::withKeyPath("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 2;
    view->layer()->addAnimation(fade);
    auto begin = view->layer()->animations().front().second.beginTime;
    // 0.5 s of 2 s is a quarter of the way from 0 to 1.
    EXPECT_NEAR(view->layer()->presentationOpacity(begin + 500ms), 0.25, 1e-6);
    // A number animation on a point property does not apply.
    auto wrong = BasicAnimation::withKeyPath("position");
    wrong.toValue = 3.0;
    view->layer()->addAnimation(wrong);
    EXPECT_EQ(view->layer()->presentationPosition(begin + 10ms), view->layer()->position());
}
