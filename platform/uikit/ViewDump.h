#pragma once

#include "platform/uikit/BasicAnimation.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>

namespace platform {

class Image;
class Layer;
class View;
class ViewController;
class Window;

// The view tree as JSON, for `devicectl views` and for tests that ask why a screen looks as it does.
// The window's answer holds the screens (the root view controller and each one it presents), the
// status bar and the views, depth first in drawing order. Each view tells its class, its frame in its
// superview and in the window, hidden, alpha, background colour, user interaction and the layer
// animations on it; subclasses add their own fields (`View::describe`). Numbers keep the fractions
// the geometry holds: whole numbers come out as integers, others as they are (160.5 stays 160.5).
class ViewDump {
public:
    static nlohmann::json window(const Window& window);
    static nlohmann::json view(const View& view);
    static nlohmann::json screen(const ViewController& viewController);
    static nlohmann::json layer(const Layer& layer);
    static nlohmann::json animation(const std::string& key, const BasicAnimation& animation);

    static nlohmann::json number(double value);
    // Through the float's own shortest form, so 0.1f stays 0.1.
    static nlohmann::json number(float value);
    static nlohmann::json rect(const Rect& rect);
    static nlohmann::json point(Point point);
    // {"red", "green", "blue", "alpha"}, each 0...1.
    static nlohmann::json color(Color color);
    // The file name of the picture ("scan.png"); null for none or for a picture made from pixels.
    static nlohmann::json imageName(const Image* image);

    // The name of an object's dynamic class without its namespace ("Label", "MainViewController").
    static std::string className(const std::type_info& type);

    // Registers the control command "views", which answers with the key window.
    static void registerControlCommand();
};

}
