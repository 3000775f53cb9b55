#pragma once

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Touch.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform {

class ViewController;
class Window;

enum AutoresizingMask : uint32_t {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
};

// A rectangle of the screen in a retained tree. Subviews lie in z-order: later ones in front. The
// frame is in the superview's coordinates, the bounds in the view's own. When a view's size changes,
// its subviews follow their autoresizing masks (when `autoresizesSubviews` is set). Every change asks
// the window to draw again. All of it is used on the main thread only.
//
// A view that shows a native toolkit widget (the web view) answers it from `nativeWidget()`; the
// window then places that widget at the view's frame, in the view's place in z-order, and the view's
// own drawing is not used.
class View : public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(const Rect& frame = {});
    virtual ~View();

    void addSubview(std::shared_ptr<View> view);
    // Inserts at `index` (clamped to the end) of the subviews.
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View* view) const;

    // `point` in this view's coordinates. Hidden views, views with user interaction off and views
    // almost transparent (alpha below 0.01) take no touches, nor does anything inside them.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    Point convertPointToView(Point point, const View* view) const;   // null view: the window
    Point convertPointFromView(Point point, const View* view) const; // null view: the window
    Rect convertRectToView(const Rect& rect, const View* view) const;
    // The frame in the coordinates of the root of the tree (the window).
    Rect frameInWindow() const;

    // Touch handling: the default hands the touch on to the next responder (the view controller whose
    // view this is, else the superview).
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

    // Asks the window to draw again.
    void setNeedsDisplay();
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Draws the view's content in its bounds, origin at the top-left of the bounds. Called by the
    // window after it has filled the background colour. The default draws nothing.
    virtual void draw(cairo_t* cr) const;
    // The native widget shown in place of this view (a GtkWidget*), or null for views drawn here.
    // The view keeps its own reference to the widget for as long as it lives.
    virtual void* nativeWidget() const { return nullptr; }
    // A name for logs and control answers ("View", "Button", ...); by default the dynamic class's name.
    virtual std::string className() const;
    // Adds what this kind of view shows to its entry in `devicectl views` (a label its text, a web
    // view its URL). Subclasses call their base first.
    virtual void describe(nlohmann::json& entry) const;
    // True while the view changes on screen by itself (a spinning indicator); the window keeps
    // drawing frames then.
    virtual bool isAnimating() const { return false; }

    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return Rect(m_boundsOrigin, m_frame.size); }
    void setBounds(const Rect& bounds);
    Point center() const { return { m_frame.midX(), m_frame.midY() }; }
    void setCenter(Point center);

    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color color);
    Color tintColor() const { return m_tintColor; }
    void setTintColor(Color color);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool clearsContextBeforeDrawing() const { return m_clearsContextBeforeDrawing; }
    void setClearsContextBeforeDrawing(bool clears) { m_clearsContextBeforeDrawing = clears; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    std::shared_ptr<View> viewWithTag(int tag);

    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // The window at the root of this tree, or null.
    Window* window() const;
    const std::shared_ptr<Layer>& layer() const { return m_layer; }

    // The view controller whose root view this is (set by ViewController), or null.
    ViewController* viewController() const { return m_viewController; }

protected:
    explicit View(const Rect& frame);
    // Called after the superview changed (null when removed).
    virtual void didMoveToSuperview() { }
    virtual void didMoveToWindow() { }
    // Called after `view` was added or moved in front of its siblings here.
    virtual void didAddSubview(View&) { }

private:
    friend class ViewController;
    friend class Layer;
    void resizeSubviews(Size oldSize);
    void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
    void notifyMovedToWindow();
    void insertSubviewNextTo(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling, bool above);

    Rect m_frame;
    Point m_boundsOrigin;
    Color m_backgroundColor { Color::clearColor() };
    Color m_tintColor { Color::rgba(0, 122.0 / 255, 1, 1) };
    double m_alpha { 1 };
    bool m_hidden { false };
    bool m_clipsToBounds { false };
    bool m_opaque { true };
    bool m_clearsContextBeforeDrawing { true };
    bool m_multipleTouchEnabled { false };
    bool m_autoresizesSubviews { true };
    bool m_userInteractionEnabled { true };
    bool m_needsLayout { false };
    ContentMode m_contentMode { ContentMode::ScaleToFill };
    uint32_t m_autoresizingMask { AutoresizingNone };
    int m_tag { 0 };
    View* m_superview { nullptr };
    ViewController* m_viewController { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::shared_ptr<Layer> m_layer;
};

}
