#pragma once

#include "platform/uikit/BasicAnimation.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform {

class View;

// The drawing layer of a view, or a free-standing sublayer (a camera preview, for example). A view's
// own layer shares its geometry with the view: its position is the view's center. Animations added
// here change only what is shown, never the model values.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    virtual ~Layer();

    void addAnimation(BasicAnimation animation, const std::string& key = {});
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    const std::vector<std::pair<std::string, BasicAnimation>>& animations() const { return m_animations; }
    // True while an animation is still moving at `now`.
    bool hasRunningAnimations(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    Layer* superlayer() const { return m_superlayer; }

    // For a view's layer these read and write the view's geometry.
    Point position() const;
    void setPosition(Point position);
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    float opacity() const;
    void setOpacity(float opacity);
    bool isHidden() const;
    void setHidden(bool hidden);

    // What is shown at `now`: the model value changed by the running animations.
    Point presentationPosition(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
    float presentationOpacity(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color color);

    // The view this layer belongs to; null for a free-standing layer.
    View* view() const { return m_view; }

    // Draws the layer's own content in its bounds (origin at its top-left). The default draws nothing;
    // the background is drawn before.
    virtual void draw(cairo_t* cr) const;
    // Asks the window to draw again.
    void setNeedsDisplay();

protected:
    Layer() = default;

private:
    friend class View;
    std::optional<BasicAnimation::Value> animatedValue(const std::string& keyPath, const BasicAnimation::Value& model, std::chrono::steady_clock::time_point now) const;

    View* m_view { nullptr };
    Layer* m_superlayer { nullptr };
    Rect m_frame;
    float m_opacity { 1 };
    bool m_hidden { false };
    Color m_backgroundColor { Color::clearColor() };
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::vector<std::pair<std::string, BasicAnimation>> m_animations;
};

}
