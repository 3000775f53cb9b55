/*
 * Computes the timing and the current value of one animation from its begin time, duration, repeat
 * count, autoreverse flag and fill mode. `valueAt` picks a phase (before the start, running, or
 * finished) and hands a fraction to `interpolate`, which blends numbers or points.
 * `activeDuration` is shared by `isFinished` and `valueAt`, so both agree on when the animation
 * ends.
 */
#include "platform/uikit/BasicAnimation.h"

#include <cmath>

namespace platform {

// A duration of zero or less sweeps for 0.25 seconds instead.
static double sweepDuration(const BasicAnimation& animation)
{
    return animation.duration > 0 ? animation.duration : 0.25;
}

// Example: duration 1, autoreverses, repeatCount 2.5 gives a 2 s cycle times 2.5, so 5 s; a
// repeatCount of 0 or less counts as one cycle.
double BasicAnimation::activeDuration() const
{
    double cycle = sweepDuration(*this) * (autoreverses ? 2 : 1);
    double repeats = repeatCount > 0 ? static_cast<double>(repeatCount) : 1.0;
    return cycle * repeats;
}

// Looks only at time; the fill mode does not keep a finished animation running here.
bool BasicAnimation::isFinished(std::chrono::steady_clock::time_point now) const
{
    double elapsed = std::chrono::duration<double>(now - beginTime).count();
    return elapsed >= activeDuration();
}

// Values of differing kinds give `from` unchanged; `valueAt` already refuses mismatches before
// calling this.
static BasicAnimation::Value interpolate(const BasicAnimation::Value& from, const BasicAnimation::Value& to, double fraction)
{
    if (auto* a = std::get_if<Point>(&from)) {
        if (auto* b = std::get_if<Point>(&to))
            return Point { a->x + (b->x - a->x) * fraction, a->y + (b->y - a->y) * fraction };
        return *a;
    }
    double a = std::get<double>(from);
    if (auto* b = std::get_if<double>(&to))
        return a + (*b - a) * fraction;
    return a;
}

std::optional<BasicAnimation::Value> BasicAnimation::valueAt(std::chrono::steady_clock::time_point now, const Value& modelValue) const
{
    // A missing end takes the model value, so an animation with only toValue starts from the
    // property's present value.
    Value from = fromValue.value_or(modelValue);
    Value to = toValue.value_or(modelValue);
    // Mixed kinds (a number animation on a point property) cannot apply.
    if (from.index() != modelValue.index() || to.index() != modelValue.index())
        return std::nullopt;

    double sweep = sweepDuration(*this);
    double elapsed = std::chrono::duration<double>(now - beginTime).count();
    if (elapsed < 0) {
        if (fillMode == FillMode::Backwards || fillMode == FillMode::Both)
            return from;
        return std::nullopt;
    }
    // Examples: repeatCount 2 with autoreverses ends at fraction 0 (back at from); 1.25 without
    // autoreverse ends at 0.25; 1.75 with autoreverses gives 1.5 cycles, so the fraction is 2 −
    // 1.5 = 0.5.
    if (elapsed >= activeDuration()) {
        if (removedOnCompletion || (fillMode != FillMode::Forwards && fillMode != FillMode::Both))
            return std::nullopt;
        // The final value: the end of the last sweep.
        double repeats = repeatCount > 0 ? static_cast<double>(repeatCount) : 1.0;
        bool endsReversed = autoreverses;
        double fraction = endsReversed ? 0.0 : 1.0;
        double partial = repeats - std::floor(repeats);
        if (partial > 0) {
            // A fractional repeat count stops part-way through the last sweep.
            double cycles = partial * (autoreverses ? 2 : 1);
            fraction = cycles <= 1 ? cycles : 2 - cycles;
        }
        return interpolate(from, to, fraction);
    }
    // Example: duration 1, autoreverses, elapsed 1.5 s: within 1.5, fraction 1.5, folded to 0.5 on
    // the way back.
    double cycle = sweep * (autoreverses ? 2 : 1);
    double within = std::fmod(elapsed, cycle);
    double fraction = within / sweep;
    if (fraction > 1)
        fraction = 2 - fraction;
    return interpolate(from, to, fraction);
}

}
