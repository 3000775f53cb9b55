#pragma once

#include "platform/uikit/Geometry.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace platform {

enum class FillMode {
    Removed,
    Forwards,
    Backwards,
    Both,
};

// A from/to animation of one layer property, linear in time. The layer's model value stays as it
// was; only what is shown (the presentation value) moves. Supported key paths: "position" (a
// Point), "position.x", "position.y" and "opacity" (numbers).
struct BasicAnimation {
    using Value = std::variant<double, Point>;

    std::string keyPath;
    std::optional<Value> fromValue;
    std::optional<Value> toValue;
    double duration { 0.25 };    // seconds per sweep; 0 means 0.25, as the platform does
    float repeatCount { 0 };     // 0 means once
    bool autoreverses { false };
    bool cumulative { false };   // kept, not applied: no animation here repeats from its end value
    bool removedOnCompletion { true };
    FillMode fillMode { FillMode::Removed };

    // Set by Layer::addAnimation.
    std::chrono::steady_clock::time_point beginTime {};

    static BasicAnimation withKeyPath(std::string keyPath)
    {
        BasicAnimation animation;
        animation.keyPath = std::move(keyPath);
        return animation;
    }

    // Total active time in seconds (may be huge for very large repeat counts).
    double activeDuration() const;
    // True once the active time has passed at `now`.
    bool isFinished(std::chrono::steady_clock::time_point now) const;
    // The animated value at `now`, or absent when the animation does not apply (finished without a
    // forwards fill). `modelValue` stands in for a missing from/to value.
    std::optional<Value> valueAt(std::chrono::steady_clock::time_point now, const Value& modelValue) const;
};

}
