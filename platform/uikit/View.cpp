/*
 * Keeps the retained view tree. Each view owns its subviews through shared pointers and points
 * back at its superview through a raw pointer, which the destructor and every removal clear.
 * Insertion and removal go through insertSubview and removeFromSuperview, which send
 * didMoveToSuperview and then didMoveToWindow down the moved subtree, and ask the window to
 * redraw. setFrame resizes subviews by their autoresizing masks and marks layout as needed. Point
 * conversion and window lookup walk the superview chain up to the root, and hit testing walks down
 * it.
 */
#include "platform/uikit/View.h"

#include "platform/uikit/ViewDump.h"
#include "platform/uikit/Window.h"

#include <algorithm>

namespace platform {

std::shared_ptr<View> View::create(const Rect& frame)
{
    return std::shared_ptr<View>(new View(frame));
}

View::View(const Rect& frame)
    : m_frame(frame)
    , m_layer(Layer::create())
{
    // The layer points back at its view without owning it; the destructor clears that pointer so a
    // layer that outlives the view never reaches a freed one.
    m_layer->m_view = this;
}

View::~View()
{
    m_layer->m_view = nullptr;
    // Subviews may outlive this view through other shared pointers, so their raw superview pointer
    // is cleared here.
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
}

std::string View::className() const
{
    return ViewDump::className(typeid(*this));
}

void View::describe(nlohmann::json&) const
{
}

bool View::isDescendantOf(const View* view) const
{
    // The walk starts at this view itself, so a view counts as its own descendant; insertSubview
    // relies on that to refuse adding a view to itself.
    for (const View* v = this; v; v = v->m_superview) {
        if (v == view)
            return true;
    }
    return false;
}

void View::addSubview(std::shared_ptr<View> view)
{
    // size() + 1 lies past the end on purpose. insertSubview clamps it after any removal, so the
    // view lands in front even when it was already a subview here.
    insertSubview(std::move(view), m_subviews.size() + 1);
}

void View::insertSubview(std::shared_ptr<View> view, size_t index)
{
    // A view cannot hold itself or one of its ancestors: that would make the tree a cycle.
    if (!view || isDescendantOf(view.get()))
        return;
    // When the view moves within the same superview, it is erased first, so `index` counts
    // positions among the remaining subviews.
    if (view->m_superview == this) {
        auto current = std::find(m_subviews.begin(), m_subviews.end(), view);
        m_subviews.erase(current);
    } else {
        // Removing the view from its old tree sends didMoveToSuperview and the window
        // notifications with a null superview, before the ones sent below.
        view->removeFromSuperview();
    }
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
    view->didMoveToSuperview();
    // The notification is sent to the whole moved subtree, because every descendant may now sit
    // under a different window.
    view->notifyMovedToWindow();
    didAddSubview(*view);
    setNeedsDisplay();
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling)
{
    insertSubviewNextTo(std::move(view), sibling, false);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling)
{
    insertSubviewNextTo(std::move(view), sibling, true);
}

void View::insertSubviewNextTo(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling, bool above)
{
    auto at = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // An unknown or null sibling falls back to adding the view in front.
    if (at == m_subviews.end()) {
        addSubview(std::move(view));
        return;
    }
    size_t index = static_cast<size_t>(at - m_subviews.begin()) + (above ? 1 : 0);
    // If the view already sits here below the sibling, insertSubview will erase it first and shift
    // the sibling down by one. For example, with [a, v, s] and v inserted above s, index is 2 + 1
    // = 3, less one is 2, and erasing v then inserting at 2 gives [a, s, v].
    if (view && view->m_superview == this) {
        auto current = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (current < at)
            --index;
    }
    insertSubview(std::move(view), index);
}

void View::removeFromSuperview()
{
    View* parent = m_superview;
    if (!parent)
        return;
    // The parent's reference may be the last one; keep the view alive until the call returns.
    auto keep = weak_from_this().lock();
    parent->setNeedsDisplay();
    // Removal is by identity, and erase_if also drops any duplicate entries of this view.
    std::erase_if(parent->m_subviews, [this](const auto& view) { return view.get() == this; });
    m_superview = nullptr;
    didMoveToSuperview();
    notifyMovedToWindow();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    auto at = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (at == m_subviews.end())
        return;
    // Rotating the range [at, end) by one moves that view to the last slot, which is drawn last
    // and hit first, while the others keep their order.
    std::rotate(at, at + 1, m_subviews.end());
    // Moving a view to the front sends didAddSubview, as adding one does; sendSubviewToBack sends
    // nothing.
    didAddSubview(*view);
    setNeedsDisplay();
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    auto at = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (at == m_subviews.end())
        return;
    std::rotate(m_subviews.begin(), at, at + 1);
    setNeedsDisplay();
}

void View::notifyMovedToWindow()
{
    didMoveToWindow();
    // The loop runs over a copy, so a didMoveToWindow that adds or removes subviews cannot
    // invalidate it.
    for (auto& subview : std::vector(m_subviews))
        subview->notifyMovedToWindow();
}

std::shared_ptr<View> View::hitTest(Point point)
{
    if (m_hidden || !m_userInteractionEnabled || m_alpha < 0.01)
        return nullptr;
    if (!pointInside(point))
        return nullptr;
    // Subviews are tried front to back, so the front-most one that takes the point wins. Parts of
    // a subview outside this view's bounds are never reached, because pointInside has already
    // failed there.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& subview = *it;
        // Subtracting the frame origin gives the point relative to the subview's rectangle, and
        // adding its bounds origin gives the subview's own coordinates. For example, point (50,
        // 40), frame origin (10, 10) and bounds origin (0, 5) give (40, 35).
        Point inSubview { point.x - subview->m_frame.origin.x + subview->m_boundsOrigin.x,
            point.y - subview->m_frame.origin.y + subview->m_boundsOrigin.y };
        if (auto hit = subview->hitTest(inSubview))
            return hit;
    }
    // No subview took the point, so this view is the hit; a view not owned by a shared pointer
    // yields null here.
    return weak_from_this().lock();
}

bool View::pointInside(Point point) const
{
    return bounds().contains(point);
}

static Point toRoot(const View* view, Point point)
{
    // The walk stops at the root without applying the root's own offset, so root coordinates are
    // the window's.
    for (const View* v = view; v->superview(); v = v->superview()) {
        Rect bounds = v->bounds();
        point.x += v->frame().origin.x - bounds.origin.x;
        point.y += v->frame().origin.y - bounds.origin.y;
    }
    return point;
}

static Point fromRoot(const View* view, Point point)
{
    std::vector<const View*> chain;
    for (const View* v = view; v->superview(); v = v->superview())
        chain.push_back(v);
    // The views are applied from the one just under the root downwards, undoing toRoot step by
    // step.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Rect bounds = (*it)->bounds();
        point.x -= (*it)->frame().origin.x - bounds.origin.x;
        point.y -= (*it)->frame().origin.y - bounds.origin.y;
    }
    return point;
}

Point View::convertPointToView(Point point, const View* view) const
{
    Point inRoot = toRoot(this, point);
    return view ? fromRoot(view, inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const
{
    Point inRoot = view ? toRoot(view, point) : point;
    return fromRoot(this, inRoot);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const
{
    // Only the origin is converted and the size is kept, since no scaling takes part.
    return { convertPointToView(rect.origin, view), rect.size };
}

Rect View::frameInWindow() const
{
    // A view with no superview is the root, so its rectangle starts at zero in its own coordinate
    // system.
    if (!m_superview)
        return { 0, 0, m_frame.size.width, m_frame.size.height };
    return { m_superview->convertPointToView(m_frame.origin, nullptr), m_frame.size };
}

void View::touchesBegan(const Touch& touch)
{
    // The touch goes only to the superview; at the root it is dropped.
    if (m_superview)
        m_superview->touchesBegan(touch);
}

void View::touchesMoved(const Touch& touch)
{
    if (m_superview)
        m_superview->touchesMoved(touch);
}

void View::touchesEnded(const Touch& touch)
{
    if (m_superview)
        m_superview->touchesEnded(touch);
}

void View::touchesCancelled(const Touch& touch)
{
    if (m_superview)
        m_superview->touchesCancelled(touch);
}

void View::setNeedsDisplay()
{
    // Only a view inside a window's tree triggers a redraw; a detached view records nothing.
    if (Window* w = window())
        w->treeChanged();
}

void View::setNeedsLayout()
{
    m_needsLayout = true;
    setNeedsDisplay();
}

void View::layoutIfNeeded()
{
    // The flag is cleared before layoutSubviews runs, so a layout that calls setNeedsLayout on
    // this view stays pending for the next pass instead of looping.
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSubviews();
    }
    for (auto& subview : std::vector(m_subviews))
        subview->layoutIfNeeded();
}

void View::layoutSubviews()
{
}

Size View::sizeThatFits(Size) const
{
    // The default returns the current size, so sizeToFit leaves the frame as it is.
    return m_frame.size;
}

void View::sizeToFit()
{
    Size size = sizeThatFits(m_frame.size);
    setFrame({ m_frame.origin, size });
}

void View::draw(cairo_t*) const
{
}

void View::setFrame(const Rect& frame)
{
    // An unchanged frame returns early, with no redraw and no autoresizing.
    if (frame == m_frame)
        return;
    Size oldSize = m_frame.size;
    m_frame = frame;
    // Only a size change resizes subviews and marks layout as needed; a pure move just redraws.
    if (oldSize != frame.size) {
        resizeSubviews(oldSize);
        m_needsLayout = true;
    }
    setNeedsDisplay();
}

void View::setBounds(const Rect& bounds)
{
    Point oldCenter = center();
    m_boundsOrigin = bounds.origin;
    // The centre is kept while the size changes. For example, frame (0, 0, 100, 100) with new
    // bounds size 40 by 20 becomes frame (30, 40, 40, 20).
    setFrame({ oldCenter.x - bounds.size.width / 2, oldCenter.y - bounds.size.height / 2, bounds.size.width, bounds.size.height });
    setNeedsDisplay();
}

void View::setCenter(Point center)
{
    setFrame({ center.x - m_frame.size.width / 2, center.y - m_frame.size.height / 2, m_frame.size.width, m_frame.size.height });
}

void View::resizeSubviews(Size oldSize)
{
    if (!m_autoresizesSubviews)
        return;
    for (auto& subview : std::vector(m_subviews))
        subview->applyAutoresizing(oldSize, m_frame.size);
}

// Spreads the change of the superview's length over the flexible parts of one axis (leading
// margin, length, trailing margin), in proportion to their current lengths; equally when they
// are all zero.
static void resizeAxis(double& position, double& length, double oldSuper, double newSuper, bool flexLeading, bool flexLength, bool flexTrailing)
{
    int flexible = int(flexLeading) + int(flexLength) + int(flexTrailing);
    if (flexible == 0)
        return;
    double delta = newSuper - oldSuper;
    double leading = position;
    // The trailing margin is measured against the superview's old length.
    double trailing = oldSuper - position - length;
    double total = (flexLeading ? leading : 0) + (flexLength ? length : 0) + (flexTrailing ? trailing : 0);
    auto share = [&](bool flex, double part) {
        if (!flex)
            return 0.0;
        if (total == 0)
            return delta / flexible;
        return delta * part / total;
    };
    // Example: the superview grows from 100 to 200 for a view at x 10, width 80, margins 10 and
    // 10. With only the width flexible, total is 80 and the width becomes 180. With both margins
    // flexible, total is 20, x becomes 60 and the width stays 80.
    double leadingShare = share(flexLeading, leading);
    double lengthShare = share(flexLength, length);
    // The trailing margin is not updated directly: it is whatever the new superview length leaves
    // after the position and length change.
    position += leadingShare;
    length += lengthShare;
}

void View::applyAutoresizing(Size oldSuperSize, Size newSuperSize)
{
    if (m_autoresizingMask == AutoresizingNone)
        return;
    Rect frame = m_frame;
    uint32_t mask = m_autoresizingMask;
    resizeAxis(frame.origin.x, frame.size.width, oldSuperSize.width, newSuperSize.width,
        mask & AutoresizingFlexibleLeftMargin, mask & AutoresizingFlexibleWidth, mask & AutoresizingFlexibleRightMargin);
    resizeAxis(frame.origin.y, frame.size.height, oldSuperSize.height, newSuperSize.height,
        mask & AutoresizingFlexibleTopMargin, mask & AutoresizingFlexibleHeight, mask & AutoresizingFlexibleBottomMargin);
    // setFrame resizes this view's own subviews in turn when its size changed, so the resize
    // cascades down the tree.
    setFrame(frame);
}

void View::setBackgroundColor(Color color)
{
    m_backgroundColor = color;
    setNeedsDisplay();
}

void View::setTintColor(Color color)
{
    m_tintColor = color;
    setNeedsDisplay();
}

void View::setAlpha(double alpha)
{
    // Out-of-range alpha is clamped to between 0 and 1.
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    setNeedsDisplay();
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    setNeedsDisplay();
}

std::shared_ptr<View> View::viewWithTag(int tag)
{
    // The search checks this view first, then each subview's whole subtree from back to front, and
    // the first match wins. Views keep tag 0 by default, so searching for 0 usually finds this
    // view.
    if (m_tag == tag)
        return weak_from_this().lock();
    for (auto& subview : m_subviews) {
        if (auto found = subview->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

Window* View::window() const
{
    const View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    // A root that is not a Window gives null.
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

Point Touch::locationInView(const View* view) const
{
    // With a null view the point stays in window coordinates.
    return view ? view->convertPointFromView(windowLocation, nullptr) : windowLocation;
}

}
