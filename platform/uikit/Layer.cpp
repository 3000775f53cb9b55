/*
 * A layer either mirrors a view, when m_view is set, passing geometry, opacity, hiding and
 * background to it, or keeps those values itself. Parents own sublayers through shared pointers,
 * and each child holds a raw pointer back. Animations are kept in the order added and are blended
 * over model values only when a presentation value is read. Every change walks up to the root
 * layer and asks that layer's view, if any, to redraw.
 */
#include "platform/uikit/Layer.h"

#include "platform/uikit/View.h"

#include <algorithm>

namespace platform {

std::shared_ptr<Layer> Layer::create()
{
    return std::shared_ptr<Layer>(new Layer);
}

Layer::~Layer()
{
    // Children may outlive this layer through other owners, so their back pointer is cleared
    // rather than left pointing at freed memory.
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
}

void Layer::addAnimation(BasicAnimation animation, const std::string& key)
{
    // The start time is always the moment of adding, overwriting any set before.
    animation.beginTime = std::chrono::steady_clock::now();
    // A keyed animation replaces one with the same key; unkeyed ones pile up, and
    // removeAnimation("") erases all of them at once.
    if (!key.empty())
        removeAnimation(key);
    m_animations.emplace_back(key, std::move(animation));
    setNeedsDisplay();
}

void Layer::removeAnimation(const std::string& key)
{
    std::erase_if(m_animations, [&](const auto& entry) { return entry.first == key; });
    setNeedsDisplay();
}

void Layer::removeAllAnimations()
{
    m_animations.clear();
    setNeedsDisplay();
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& [key, animation] : m_animations) {
        // Unkeyed animations are left out of the list.
        if (!key.empty())
            keys.push_back(key);
    }
    return keys;
}

bool Layer::hasRunningAnimations(std::chrono::steady_clock::time_point now) const
{
    for (auto& [key, animation] : m_animations) {
        if (!animation.isFinished(now))
            return true;
    }
    // A running animation anywhere below counts, so one moving sublayer keeps the whole tree live.
    for (auto& sublayer : m_sublayers) {
        if (sublayer->hasRunningAnimations(now))
            return true;
    }
    return false;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer)
{
    if (!layer || layer.get() == this)
        return;
    auto keep = layer;
    // Re-adding a layer that is already a child here moves it to the end of the list instead of
    // listing it twice.
    layer->removeFromSuperlayer();
    layer->m_superlayer = this;
    m_sublayers.push_back(std::move(layer));
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = m_superlayer;
    if (!parent)
        return;
    // The back pointer is cleared before erasing, and the old parent is asked to redraw.
    m_superlayer = nullptr;
    std::erase_if(parent->m_sublayers, [this](const auto& layer) { return layer.get() == this; });
    parent->setNeedsDisplay();
}

Point Layer::position() const
{
    if (m_view)
        return m_view->center();
    return { m_frame.midX(), m_frame.midY() };
}

void Layer::setPosition(Point position)
{
    if (m_view) {
        m_view->setCenter(position);
        return;
    }
    // The size stays; the origin moves so the centre lands on the position: a 100x40 frame at
    // position (50, 50) gets origin (0, 30).
    m_frame.origin = { position.x - m_frame.size.width / 2, position.y - m_frame.size.height / 2 };
    setNeedsDisplay();
}

Rect Layer::frame() const
{
    return m_view ? m_view->frame() : m_frame;
}

void Layer::setFrame(const Rect& frame)
{
    if (m_view) {
        m_view->setFrame(frame);
        return;
    }
    m_frame = frame;
    setNeedsDisplay();
}

Rect Layer::bounds() const
{
    // A free layer's bounds always start at 0, 0.
    if (m_view)
        return m_view->bounds();
    return { 0, 0, m_frame.size.width, m_frame.size.height };
}

float Layer::opacity() const
{
    return m_view ? static_cast<float>(m_view->alpha()) : m_opacity;
}

void Layer::setOpacity(float opacity)
{
    if (m_view) {
        m_view->setAlpha(opacity);
        return;
    }
    m_opacity = opacity;
    setNeedsDisplay();
}

bool Layer::isHidden() const
{
    return m_view ? m_view->isHidden() : m_hidden;
}

void Layer::setHidden(bool hidden)
{
    if (m_view) {
        m_view->setHidden(hidden);
        return;
    }
    m_hidden = hidden;
    setNeedsDisplay();
}

void Layer::setBackgroundColor(Color color)
{
    if (m_view) {
        m_view->setBackgroundColor(color);
        return;
    }
    m_backgroundColor = color;
    setNeedsDisplay();
}

std::optional<BasicAnimation::Value> Layer::animatedValue(const std::string& keyPath, const BasicAnimation::Value& model, std::chrono::steady_clock::time_point now) const
{
    // Later animations of the same key path win, as they are applied after the earlier ones.
    std::optional<BasicAnimation::Value> result;
    for (auto& [key, animation] : m_animations) {
        if (animation.keyPath != keyPath)
            continue;
        // Each animation starts from the value so far, the model value for the first; when valueAt
        // gives none, the earlier result stays.
        if (auto value = animation.valueAt(now, result.value_or(model)))
            result = value;
    }
    return result;
}

Point Layer::presentationPosition(std::chrono::steady_clock::time_point now) const
{
    Point point = position();
    // The whole position is applied first, then x and y, so a position.x animation overrides the x
    // of a position animation.
    if (auto value = animatedValue("position", point, now))
        point = std::get<Point>(*value);
    if (auto value = animatedValue("position.x", point.x, now))
        point.x = std::get<double>(*value);
    if (auto value = animatedValue("position.y", point.y, now))
        point.y = std::get<double>(*value);
    return point;
}

float Layer::presentationOpacity(std::chrono::steady_clock::time_point now) const
{
    double value = opacity();
    // The float opacity is animated as a double and cast back.
    if (auto animated = animatedValue("opacity", value, now))
        value = std::get<double>(*animated);
    return static_cast<float>(value);
}

void Layer::draw(cairo_t*) const
{
}

void Layer::setNeedsDisplay()
{
    const Layer* layer = this;
    // Only the root layer's view is asked, so a tree whose root has no view requests nothing.
    while (layer->m_superlayer)
        layer = layer->m_superlayer;
    if (layer->m_view)
        layer->m_view->setNeedsDisplay();
}

}
