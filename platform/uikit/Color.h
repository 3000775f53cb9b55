/*
 * Holds a colour as four plain doubles, with named presets and an alpha-replacing copy; nothing
 * clamps the components to 0...1.
 */
#pragma once

namespace platform {

// An sRGB colour with alpha, each component 0...1.
struct Color {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 0 };

    // Alpha defaults to opaque, so rgba(1, 0, 0) equals redColor().
    static Color rgba(double red, double green, double blue, double alpha = 1.0) { return { red, green, blue, alpha }; }
    static Color white(double level, double alpha = 1.0) { return { level, level, level, alpha }; }
    static Color clearColor() { return { 0, 0, 0, 0 }; }
    static Color blackColor() { return { 0, 0, 0, 1 }; }
    static Color whiteColor() { return { 1, 1, 1, 1 }; }
    static Color redColor() { return { 1, 0, 0, 1 }; }
    static Color greenColor() { return { 0, 1, 0, 1 }; }
    static Color blueColor() { return { 0, 0, 1, 1 }; }
    static Color grayColor() { return { 0.5, 0.5, 0.5, 1 }; }
    static Color lightGrayColor() { return { 2.0 / 3, 2.0 / 3, 2.0 / 3, 1 }; }
    static Color darkGrayColor() { return { 1.0 / 3, 1.0 / 3, 1.0 / 3, 1 }; }

    Color withAlpha(double newAlpha) const { return { red, green, blue, newAlpha }; }
    // Any alpha at or below zero counts as clear, which the drawing helpers use to paint nothing
    // at all.
    bool isClear() const { return alpha <= 0; }

    bool operator==(const Color&) const = default;
};

}
