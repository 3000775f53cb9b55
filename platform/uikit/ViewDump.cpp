/*
 * Builds JSON snapshots of the key window for the "views" control command. `window` gathers the
 * screens along the presentation stack and, through `screen`, their child controllers. It then
 * dumps the window's view tree through the recursive `view`, which adds each layer's animations
 * and sublayers, and it flags the subviews hidden by a full-window presentation. Every float or
 * double goes through `number`, so whole values print as integers and non-finite ones as null.
 */
#include "platform/uikit/ViewDump.h"

#include "platform/device/ControlCommands.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

using nlohmann::json;

namespace platform {

namespace {

// `Default`, and any value outside the named cases, falls through to "default".
const char* statusBarStyleName(StatusBarStyle style)
{
    switch (style) {
    case StatusBarStyle::LightContent:
        return "lightContent";
    case StatusBarStyle::DarkContent:
        return "darkContent";
    case StatusBarStyle::Default:
        break;
    }
    return "default";
}

// `Removed`, and any unnamed value, falls through to "removed".
const char* fillModeName(FillMode mode)
{
    switch (mode) {
    case FillMode::Forwards:
        return "forwards";
    case FillMode::Backwards:
        return "backwards";
    case FillMode::Both:
        return "both";
    case FillMode::Removed:
        break;
    }
    return "removed";
}

// A value outside the enum's cases is reported as "fullScreen", the same as `FullScreen`.
const char* presentationStyleName(ModalPresentationStyle style)
{
    switch (style) {
    case ModalPresentationStyle::FullScreen:
        return "fullScreen";
    case ModalPresentationStyle::PageSheet:
        return "pageSheet";
    case ModalPresentationStyle::FormSheet:
        return "formSheet";
    case ModalPresentationStyle::CurrentContext:
        return "currentContext";
    case ModalPresentationStyle::Custom:
        return "custom";
    case ModalPresentationStyle::OverFullScreen:
        return "overFullScreen";
    case ModalPresentationStyle::OverCurrentContext:
        return "overCurrentContext";
    }
    return "fullScreen";
}

// An absent value gives null and a `Point` gives an {x, y} object. Any other alternative is read
// as a double through `std::get`.
json animationValue(const std::optional<BasicAnimation::Value>& value)
{
    if (!value)
        return nullptr;
    if (auto* point = std::get_if<Point>(&*value))
        return ViewDump::point(*point);
    return ViewDump::number(std::get<double>(*value));
}

// Entries come in the order `layer.animations()` yields them. A finished animation that stays on
// the layer is still listed, with "finished" set to true.
json animations(const Layer& layer, std::chrono::steady_clock::time_point now)
{
    json list = json::array();
    for (auto& [key, animation] : layer.animations()) {
        // A finished animation that is removed on completion no longer acts on the layer.
        bool finished = animation.isFinished(now);
        if (finished && animation.removedOnCompletion)
            continue;
        json entry = ViewDump::animation(key, animation);
        entry["finished"] = finished;
        list.push_back(std::move(entry));
    }
    return list;
}

// Recurses through `ViewDump::layer`, which adds its own "sublayers" key only when a sublayer has
// children.
json sublayers(const Layer& layer)
{
    json list = json::array();
    for (auto& sublayer : layer.sublayers())
        list.push_back(ViewDump::layer(*sublayer));
    return list;
}

}

// Demangles the `type_info` name with the Itanium ABI call. If demangling fails, it uses the raw
// name. The name is cut after the last "::" found before any '<'. For example,
// "platform::MainViewController" gives "MainViewController", and "platform::Box<platform::Label>"
// gives "Box<platform::Label>".
std::string ViewDump::className(const std::type_info& type)
{
    int status = 0;
    // `__cxa_demangle` returns a malloc'd buffer, or null on failure, so `std::free` is the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Keep the last component, outside any template arguments.
    size_t end = name.find('<');
    size_t colon = name.rfind("::", end == std::string::npos ? std::string::npos : end);
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// JSON has no NaN or infinity, so those become null. Whole values below 9.0e15 in magnitude lie
// within the range where doubles hold every integer exactly, so the cast to int64_t loses nothing.
// For example, 160.0 gives 160, while 160.5 and 1e16 stay doubles.
json ViewDump::number(double value)
{
    if (!std::isfinite(value))
        return nullptr;
    double whole = 0;
    // `modf` returns the fractional part, so zero means the value is whole. -0.0 also compares
    // equal to zero and comes out as 0.
    if (std::modf(value, &whole) == 0 && std::fabs(value) < 9.0e15)
        return static_cast<int64_t>(value);
    return value;
}

// `to_chars` writes the shortest text that reads back as the same float. Parsing that text as a
// double gives the nearest double to it: 0.1f becomes "0.1" and then 0.1, not 0.100000001490116.
// If `to_chars` fails, the float is widened directly.
json ViewDump::number(float value)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        return number(static_cast<double>(value));
    *end = '\0';
    return number(std::strtod(text, nullptr));
}

json ViewDump::rect(const Rect& rect)
{
    return { { "x", number(rect.x()) }, { "y", number(rect.y()) }, { "width", number(rect.width()) }, { "height", number(rect.height()) } };
}

json ViewDump::point(Point point)
{
    return { { "x", number(point.x) }, { "y", number(point.y) } };
}

json ViewDump::color(Color color)
{
    return { { "red", number(color.red) }, { "green", number(color.green) }, { "blue", number(color.blue) }, { "alpha", number(color.alpha) } };
}

// Only the last path component is kept, so a file at "images/scan.png" gives "scan.png". An empty
// path gives null.
json ViewDump::imageName(const Image* image)
{
    if (!image || image->filePath().empty())
        return nullptr;
    return image->filePath().filename().string();
}

// An animation stored under an empty key reports its key as null.
json ViewDump::animation(const std::string& key, const BasicAnimation& animation)
{
    return {
        { "key", key.empty() ? json(nullptr) : json(key) },
        { "keyPath", animation.keyPath },
        { "from", animationValue(animation.fromValue) },
        { "to", animationValue(animation.toValue) },
        { "duration", number(animation.duration) },
        { "repeatCount", number(animation.repeatCount) },
        { "autoreverses", animation.autoreverses },
        { "removedOnCompletion", animation.removedOnCompletion },
        { "fillMode", fillModeName(animation.fillMode) },
    };
}

// Each call reads the clock once, and that reading judges every animation on this layer.
json ViewDump::layer(const Layer& layer)
{
    json entry {
        { "class", className(typeid(layer)) },
        { "frame", rect(layer.frame()) },
        { "hidden", layer.isHidden() },
        { "opacity", number(layer.opacity()) },
        { "backgroundColor", color(layer.backgroundColor()) },
        { "animations", animations(layer, std::chrono::steady_clock::now()) },
    };
    // The "sublayers" key is left out when the layer has none.
    if (!layer.sublayers().empty())
        entry["sublayers"] = sublayers(layer);
    return entry;
}

// Fields are written in a fixed order. `describe` runs after the base fields, so a subclass can
// overwrite them. "animations", "sublayers" and "subviews" are set after `describe`, so they
// replace any keys of the same name that it wrote.
json ViewDump::view(const View& view)
{
    json entry {
        { "class", view.className() },
        { "frame", rect(view.frame()) },
        { "frameInWindow", rect(view.frameInWindow()) },
        { "hidden", view.isHidden() },
        { "alpha", number(view.alpha()) },
        { "backgroundColor", color(view.backgroundColor()) },
        { "userInteractionEnabled", view.isUserInteractionEnabled() },
    };
    // A tag of 0 is left out of the entry.
    if (view.tag() != 0)
        entry["tag"] = view.tag();
    if (auto* owner = view.viewController())
        entry["viewController"] = owner->className();
    view.describe(entry);
    entry["animations"] = animations(*view.layer(), std::chrono::steady_clock::now());
    if (!view.layer()->sublayers().empty())
        entry["sublayers"] = sublayers(*view.layer());
    // "subviews" is always present, as an empty array for a leaf. It keeps `subviews()` order,
    // which `window` relies on to index entries.
    json subviews = json::array();
    for (auto& subview : view.subviews())
        subviews.push_back(ViewDump::view(*subview));
    entry["subviews"] = std::move(subviews);
    return entry;
}

// "presentedBy" and "presents" name only the neighbouring controllers' classes and do not nest
// them. Child controllers are dumped recursively, under "children", only when there are any.
json ViewDump::screen(const ViewController& viewController)
{
    auto presenting = viewController.presentingViewController();
    auto presented = viewController.presentedViewController();
    json entry {
        { "class", viewController.className() },
        { "title", viewController.title() },
        { "beingPresented", viewController.isBeingPresented() },
        { "beingDismissed", viewController.isBeingDismissed() },
        { "presentedBy", presenting ? json(presenting->className()) : json(nullptr) },
        { "presents", presented ? json(presented->className()) : json(nullptr) },
        { "modalPresentationStyle", presentationStyleName(viewController.modalPresentationStyle()) },
        { "viewLoaded", viewController.isViewLoaded() },
    };
    if (!viewController.childViewControllers().empty()) {
        json children = json::array();
        for (auto& child : viewController.childViewControllers())
            children.push_back(screen(*child));
        entry["children"] = std::move(children);
    }
    return entry;
}

json ViewDump::window(const Window& window)
{
    json screens = json::array();
    // The screens run from the root view controller through each presented one, in presentation
    // order.
    for (auto& viewController : window.presentationStack())
        screens.push_back(screen(*viewController));
    auto& app = Application::sharedApplication();
    json views = view(window);
    // Views below a screen presented over the whole window are neither drawn nor touched.
    size_t firstVisible = window.firstVisibleSubview();
    // The entries of "subviews" line up one-to-one with `window.subviews()`. Indexes below
    // `firstVisible` are covered, and the size check keeps the loop inside the array.
    for (size_t i = 0; i < firstVisible && i < views["subviews"].size(); ++i)
        views["subviews"][i]["coveredByPresentation"] = true;
    return {
        { "screens", std::move(screens) },
        // Presentations and dismissals still running or waiting their turn change the screens soon.
        { "transitionInProgress", ViewController::isTransitionInProgress() },
        { "statusBar", {
            { "hidden", window.statusBarHidden() || app.isStatusBarHidden() },
            { "style", statusBarStyleName(window.statusBarStyle()) },
            { "frame", rect(app.statusBarFrame()) },
        } },
        { "window", std::move(views) },
    };
}

// Calls with any arguments are rejected. The command fails when there is no key window, and
// otherwise answers with the dump of the key window.
void ViewDump::registerControlCommand()
{
    ControlCommands::registerCommand("views", [](const std::vector<std::string>& args, ControlResponder respond) {
        if (!args.empty()) {
            respond.fail("usage: views");
            return;
        }
        auto window = Application::sharedApplication().keyWindow();
        if (!window) {
            respond.fail("no window is shown");
            return;
        }
        respond.ok(ViewDump::window(*window));
    });
}

}
