/*
 * Shows a Window on screen through GTK. Each GtkWindowHost owns a GTK window holding one
 * HybridScreen widget, whose measure, size_allocate and snapshot class functions forward to the
 * host through the widget's host pointer. The host paints the view tree itself with GtkSnapshot
 * and cairo. It parents each view's native widget to the screen widget and allocates it at the
 * view's frame, and turns primary-button drags into touch phases. `sync` keeps those children and
 * the animation tick in step with the tree, and `setNeedsDisplay` schedules it at most once per
 * loop turn.
 */
#include "platform/render/RenderHost.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Drawing.h"
#include "platform/uikit/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <gtk/gtk.h>
#include <map>

namespace platform {

class GtkWindowHost;

}

// The widget that shows one window's view tree. Native widgets of the tree are its children.
struct HybridScreen {
    // The parent instance must be the first member, as GObject instance layout requires.
    GtkWidget parent;
    // Null until `show` sets it and again after `close`; the class functions then fall back to
    // doing nothing.
    platform::GtkWindowHost* host;
};

struct HybridScreenClass {
    GtkWidgetClass parentClass;
};

// Defines hybrid_screen_get_type and hybrid_screen_parent_class, and expects hybrid_screen_init
// and hybrid_screen_class_init below.
G_DEFINE_TYPE(HybridScreen, hybrid_screen, GTK_TYPE_WIDGET)

namespace platform {

namespace {

// Each sublayer's presentation position is its centre, so a 40×20 frame at (100, 50) is drawn from
// (80, 40) and clipped to 40×20. The background uses the model opacity. Content and deeper
// sublayers are drawn into a group composited at the presentation opacity, so they fade together.
void drawLayerTree(cairo_t* cr, const Layer& layer)
{
    for (auto& sublayer : layer.sublayers()) {
        if (sublayer->isHidden() || sublayer->opacity() <= 0)
            continue;
        Rect frame = sublayer->frame();
        Point position = sublayer->presentationPosition();
        cairo_save(cr);
        cairo_translate(cr, position.x - frame.width() / 2, position.y - frame.height() / 2);
        cairo_rectangle(cr, 0, 0, frame.width(), frame.height());
        cairo_clip(cr);
        if (!sublayer->backgroundColor().isClear()) {
            drawing::setColor(cr, sublayer->backgroundColor());
            cairo_paint_with_alpha(cr, sublayer->opacity());
        }
        cairo_push_group(cr);
        sublayer->draw(cr);
        drawLayerTree(cr, *sublayer);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, sublayer->presentationOpacity());
        cairo_restore(cr);
    }
}

}

class GtkWindowHost final : public WindowHost {
public:
    explicit GtkWindowHost(Window& window)
        : m_window(window)
    {
    }

    ~GtkWindowHost() override { close(); }

    void show() override
    {
        // The GTK objects are made on the first show only; later calls just sync and present
        // again.
        if (!m_gtkWindow) {
            // False when no display can be opened. The host then stays without a window, so
            // `setNeedsDisplay` does nothing and `screenshot` fails.
            if (!gtk_init_check()) {
                Log::line("Cannot open the display; the window is not shown.");
                return;
            }
            m_gtkWindow = GTK_WINDOW(gtk_window_new());
            // The host keeps its own reference to the window and releases it in `close` after
            // destroying the window.
            g_object_ref_sink(m_gtkWindow);
            gtk_window_set_title(m_gtkWindow, windowTitle().c_str());
            gtk_window_set_resizable(m_gtkWindow, FALSE);
            m_screen = GTK_WIDGET(g_object_new(hybrid_screen_get_type(), nullptr));
            reinterpret_cast<HybridScreen*>(m_screen)->host = this;
            gtk_widget_set_focusable(m_screen, TRUE);
            gtk_window_set_child(m_gtkWindow, m_screen);
            // Returning TRUE stops GTK from closing the window itself; termination is left to the
            // application.
            g_signal_connect(m_gtkWindow, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                // Closing the window ends the application, as `devicectl quit` does.
                Application::sharedApplication().terminate(0);
                return TRUE;
            }), nullptr);

            GtkGesture* drag = gtk_gesture_drag_new();
            gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
            // The capture phase lets this gesture see a press before any native child does, so
            // `pointerDown` can hand presses over native widgets back to them.
            gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
            // drag-begin gives the press point in screen coordinates; drag-update and drag-end
            // give offsets from it.
            g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag* gesture, double x, double y, gpointer data) {
                static_cast<GtkWindowHost*>(data)->pointerDown(GTK_GESTURE(gesture), x, y);
            }), this);
            g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                static_cast<GtkWindowHost*>(data)->pointerMoved(gesture, dx, dy, TouchPhase::Moved);
            }), this);
            g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                static_cast<GtkWindowHost*>(data)->pointerMoved(gesture, dx, dy, TouchPhase::Ended);
            }), this);
            g_signal_connect(drag, "cancel", G_CALLBACK(+[](GtkGesture* gesture, GdkEventSequence*, gpointer data) {
                static_cast<GtkWindowHost*>(data)->pointerCancelled(gesture);
            }), this);
            gtk_widget_add_controller(m_screen, GTK_EVENT_CONTROLLER(drag));
        }
        // Syncing before presenting gives the first frame its children and layout.
        sync();
        gtk_window_present(m_gtkWindow);
    }

    void setNeedsDisplay() override
    {
        // Before `show` there is nothing to sync, and a pending source already covers this
        // request.
        if (!m_screen || m_syncSource)
            return;
        // One sync per turn of the loop, before GTK lays out and draws.
        m_syncSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, +[](gpointer data) -> gboolean {
            auto* host = static_cast<GtkWindowHost*>(data);
            // The id is cleared before syncing, so a `setNeedsDisplay` made during the sync
            // schedules a fresh pass.
            host->m_syncSource = 0;
            host->sync();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }

    Status screenshot(const std::filesystem::path& path) override
    {
        // An unrealized widget has no native surface and so no renderer.
        if (!m_screen || !gtk_widget_get_realized(m_screen))
            return Status::failure("the window is not on the display yet");
        // Syncing first makes the picture match the current tree rather than the last frame drawn.
        sync();
        GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(m_screen));
        if (!renderer)
            return Status::failure("the window has no renderer");
        Rect bounds = m_window.bounds();
        GtkSnapshot* snapshot = gtk_snapshot_new();
        snapshotScreen(snapshot);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        if (!node)
            return Status::failure("nothing to draw");
        // The viewport is the window's bounds starting at (0, 0), so the image covers exactly the
        // window.
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(bounds.width()), static_cast<float>(bounds.height()));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        gsk_render_node_unref(node);
        if (!texture)
            return Status::failure("the window could not be rendered");
        bool saved = gdk_texture_save_to_png(texture, path.c_str());
        g_object_unref(texture);
        if (!saved)
            return Status::failure("cannot write " + path.string());
        return Status::success();
    }

    void close() override
    {
        // A pending idle source would otherwise call `sync` on this host later.
        if (m_syncSource) {
            g_source_remove(m_syncSource);
            m_syncSource = 0;
        }
        if (m_screen) {
            if (m_tickId)
                gtk_widget_remove_tick_callback(m_screen, m_tickId);
            m_tickId = 0;
            // Every native child is detached before the screen pointer is dropped.
            for (auto& [widget, view] : m_children)
                gtk_widget_unparent(widget);
            m_children.clear();
            // Later class-function calls on the widget then find no host and do nothing.
            reinterpret_cast<HybridScreen*>(m_screen)->host = nullptr;
            m_screen = nullptr;
        }
        if (m_gtkWindow) {
            // Destroying the window does not drop the reference taken in `show`, so it is released
            // here.
            gtk_window_destroy(m_gtkWindow);
            g_object_unref(m_gtkWindow);
            m_gtkWindow = nullptr;
        }
    }

    // Widget callbacks.
    void measure(GtkOrientation orientation, int* minimum, int* natural)
    {
        // Minimum and natural are both the window size, rounded: a width of 390.4 asks for 390.
        // Together with the non-resizable GTK window, this sizes the window to the Window.
        Rect bounds = m_window.bounds();
        int size = static_cast<int>(std::lround(orientation == GTK_ORIENTATION_HORIZONTAL ? bounds.width() : bounds.height()));
        *minimum = *natural = size;
    }

    void allocate()
    {
        // Each visible native child is placed at its view's frame in window coordinates, but never
        // below its own minimum. A 10-point-wide frame for a widget needing 24 gets 24.
        for (auto& [widget, weakView] : m_children) {
            auto view = weakView.lock();
            // Children whose views are gone or that are hidden are skipped and keep their last
            // allocation.
            if (!view || !gtk_widget_get_child_visible(widget))
                continue;
            Rect frame = view->frameInWindow();
            int minWidth = 0;
            int minHeight = 0;
            gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, nullptr, nullptr, nullptr);
            gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minHeight, nullptr, nullptr, nullptr);
            GtkAllocation allocation;
            allocation.x = static_cast<int>(std::lround(frame.x()));
            allocation.y = static_cast<int>(std::lround(frame.y()));
            allocation.width = std::max(minWidth, static_cast<int>(std::lround(frame.width())));
            allocation.height = std::max(minHeight, static_cast<int>(std::lround(frame.height())));
            gtk_widget_size_allocate(widget, &allocation, -1);
        }
    }

    void snapshotScreen(GtkSnapshot* snapshot)
    {
        // One timestamp serves the whole tree, so every animation is sampled at the same instant.
        // The status bar is drawn last, on top.
        Rect bounds = m_window.bounds();
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(bounds.width()), static_cast<float>(bounds.height()));
        Color background = m_window.backgroundColor();
        GdkRGBA rgba { static_cast<float>(background.red), static_cast<float>(background.green), static_cast<float>(background.blue), static_cast<float>(background.alpha) };
        gtk_snapshot_append_color(snapshot, &rgba, &all);
        auto now = std::chrono::steady_clock::now();
        auto& subviews = m_window.subviews();
        for (size_t i = m_window.firstVisibleSubview(); i < subviews.size(); ++i)
            snapshotView(snapshot, *subviews[i], { 0, 0 }, { 0, 0 }, now);
        snapshotStatusBar(snapshot);
    }

private:
    std::string windowTitle() const
    {
        // The display name is tried before the name; an empty or non-string value is passed over.
        if (auto bundle = Bundle::mainBundle()) {
            for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
                auto value = bundle->objectForInfoDictionaryKey(key);
                if (value.is_string() && !value.get<std::string>().empty())
                    return value.get<std::string>();
            }
        }
        return "Hybrid App";
    }

    // The view's rectangle in its own coordinates, its edges moved to the nearest device pixel of the
    // window. Views that meet at a fractional point (two half-transparent panels side by side) then
    // share the same row of pixels instead of each covering part of it, which shows as a lighter seam.
    // A view thinner than a pixel keeps one pixel.
    graphene_rect_t pixelAligned(Point origin, double width, double height) const
    {
        // The scale is at least 1. With scale 2, an origin x of 10.3 and width 20, the edges snap
        // to 10.5 and 30.5, giving a local x of 0.2 and width 20. A 0.1-wide view at 10.0 snaps
        // both edges to 10, so it gets 10 to 10.5.
        const double scale = std::max(1, gtk_widget_get_scale_factor(m_screen));
        auto snap = [scale](double at) { return std::round(at * scale) / scale; };
        auto span = [&](double start, double length, double& from, double& to) {
            from = snap(start);
            to = snap(start + length);
            if (length > 0 && to <= from)
                to = from + 1 / scale;
        };
        double left, right, top, bottom;
        span(origin.x, width, left, right);
        span(origin.y, height, top, bottom);
        return GRAPHENE_RECT_INIT(static_cast<float>(left - origin.x), static_cast<float>(top - origin.y),
                                  static_cast<float>(right - left), static_cast<float>(bottom - top));
    }

    // `contentOrigin`: where the superview's bounds origin lies, in window coordinates; `translated`:
    // the window point the snapshot is translated to already (the superview's origin).
    void snapshotView(GtkSnapshot* snapshot, View& view, Point contentOrigin, Point translated, std::chrono::steady_clock::time_point now)
    {
        // A hidden or practically transparent view prunes its whole subtree.
        if (view.isHidden())
            return;
        auto& layer = *view.layer();
        float opacity = layer.presentationOpacity(now);
        if (opacity <= 0.001f)
            return;
        Rect frame = view.frame();
        Point position = layer.presentationPosition(now);
        // The layer position is the frame's centre in the superview's bounds. With a content
        // origin of (0, 0), a position of (100, 50) and a 200×100 frame, the origin is (0, 0).
        Point origin { contentOrigin.x + position.x - frame.width() / 2, contentOrigin.y + position.y - frame.height() / 2 };
        Rect bounds = view.bounds();
        graphene_rect_t local = pixelAligned(origin, frame.width(), frame.height());

        gtk_snapshot_save(snapshot);
        // Translating by the difference from what is already applied puts the view's top-left at
        // (0, 0) in its own drawing.
        graphene_point_t offset = GRAPHENE_POINT_INIT(static_cast<float>(origin.x - translated.x), static_cast<float>(origin.y - translated.y));
        gtk_snapshot_translate(snapshot, &offset);
        // The opacity layer is pushed only when it changes anything.
        bool fading = opacity < 0.999f;
        if (fading)
            gtk_snapshot_push_opacity(snapshot, opacity);
        if (view.clipsToBounds())
            gtk_snapshot_push_clip(snapshot, &local);

        // Only widgets that `sync` actually parented are drawn as children. A native view whose
        // widget it refused is painted through cairo like any other view.
        if (auto* widget = static_cast<GtkWidget*>(view.nativeWidget()); widget && m_children.count(widget)) {
            // The child draws itself at its allocation, which is in this widget's coordinates.
            gtk_snapshot_save(snapshot);
            // At this point the snapshot is translated by `origin` in total, so undoing that
            // returns to screen coordinates, where the allocation lies.
            graphene_point_t back = GRAPHENE_POINT_INIT(static_cast<float>(-origin.x), static_cast<float>(-origin.y));
            gtk_snapshot_translate(snapshot, &back);
            gtk_widget_snapshot_child(m_screen, widget, snapshot);
            gtk_snapshot_restore(snapshot);
        } else if (frame.width() > 0 && frame.height() > 0) {
            // Zero-sized views draw nothing themselves, but their subviews are still visited
            // below.
            cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &local);
            Color background = view.backgroundColor();
            if (!background.isClear()) {
                drawing::setColor(cr, background);
                cairo_paint(cr);
            }
            // The save and restore keep the view's own cairo state changes out of the layer
            // drawing.
            cairo_save(cr);
            view.draw(cr);
            cairo_restore(cr);
            drawLayerTree(cr, layer);
            cairo_destroy(cr);
        }

        // Subview positions are in this view's bounds coordinates. A bounds origin of (0, 100), as
        // in a scrolled view, moves the children up by 100.
        Point childOrigin { origin.x - bounds.x(), origin.y - bounds.y() };
        // Iterating a copy keeps the loop valid if the subview list changes while drawing.
        for (auto& subview : std::vector(view.subviews()))
            snapshotView(snapshot, *subview, childOrigin, origin, now);

        // The pops undo the pushes in reverse order.
        if (view.clipsToBounds())
            gtk_snapshot_pop(snapshot);
        if (fading)
            gtk_snapshot_pop(snapshot);
        gtk_snapshot_restore(snapshot);
    }

    void snapshotStatusBar(GtkSnapshot* snapshot)
    {
        // The bar is drawn only when the application reports a non-empty frame, at the window's
        // top-left.
        Rect frame = Application::sharedApplication().statusBarFrame();
        if (frame.isEmpty())
            return;
        graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(frame.width()), static_cast<float>(frame.height()));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &rect);
        Color ink = m_window.statusBarStyle() == StatusBarStyle::LightContent ? Color::whiteColor() : Color::blackColor();
        drawing::setColor(cr, ink);

        std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M", &local);
        PangoLayout* layout = gtk_widget_create_pango_layout(m_screen, clock);
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
        // The font is 60% of the bar height, at least 8: a 20-point bar gets 12.
        pango_font_description_set_absolute_size(font, std::max(8.0, frame.height() * 0.6) * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        cairo_move_to(cr, (frame.width() - width) / 2, (frame.height() - height) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);

        // A battery at the right edge.
        double h = frame.height() * 0.45;
        // For a 20-point bar the battery is 9 high and 18.9 wide, ending 10 points before the
        // right edge. The half-point offset keeps the 1-wide outline on whole pixels. The level
        // fills 80%, and a nub sits at the right.
        double w = h * 2.1;
        double x = frame.width() - w - 10;
        double y = (frame.height() - h) / 2;
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w, h);
        cairo_stroke(cr);
        cairo_rectangle(cr, x + 2.5, y + 2.5, (w - 4) * 0.8, h - 4);
        cairo_fill(cr);
        cairo_rectangle(cr, x + w + 1, y + h / 3, 2, h / 3);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    // Records every native widget in the subtree with its view and whether it and all its
    // ancestors are shown. A hidden ancestor, or one with alpha 0, hides every widget below it.
    void collectNativeViews(View& view, bool visible, std::map<GtkWidget*, std::pair<std::weak_ptr<View>, bool>>& found)
    {
        visible = visible && !view.isHidden() && view.alpha() > 0;
        if (auto* widget = static_cast<GtkWidget*>(view.nativeWidget()))
            found[widget] = { view.weak_from_this(), visible };
        for (auto& subview : view.subviews())
            collectNativeViews(*subview, visible, found);
    }

    // Keeps the children of the screen widget in step with the native views in the tree.
    void sync()
    {
        if (!m_screen)
            return;
        // Layout comes first so that `allocate` reads current frames.
        m_window.layoutIfNeeded();
        std::map<GtkWidget*, std::pair<std::weak_ptr<View>, bool>> found;
        auto& subviews = m_window.subviews();
        size_t first = m_window.firstVisibleSubview();
        // Subviews below the first visible one are still collected, marked invisible, so their
        // widgets stay parented but hidden.
        for (size_t i = 0; i < subviews.size(); ++i)
            collectNativeViews(*subviews[i], i >= first, found);

        // Widgets that left the tree are unparented and forgotten.
        for (auto it = m_children.begin(); it != m_children.end();) {
            if (!found.count(it->first)) {
                gtk_widget_unparent(it->first);
                it = m_children.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [widget, entry] : found) {
            if (!m_children.count(widget)) {
                // A widget already parented elsewhere is skipped and logged on each sync.
                if (gtk_widget_get_parent(widget)) {
                    Log::line("A native widget that already has a parent cannot be shown in the window");
                    continue;
                }
                gtk_widget_set_parent(widget, m_screen);
                m_children[widget] = entry.first;
            }
            // Visibility is refreshed on every sync, for new and existing children alike.
            gtk_widget_set_child_visible(widget, entry.second);
        }
        gtk_widget_queue_allocate(m_screen);
        gtk_widget_queue_draw(m_screen);
        // The tick redraws every frame while the window needs animation frames. When it stops, it
        // removes itself and clears `m_tickId`, so a later sync can start it again.
        if (!m_tickId && m_window.needsAnimationFrames()) {
            m_tickId = gtk_widget_add_tick_callback(m_screen, +[](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
                auto* host = static_cast<GtkWindowHost*>(data);
                gtk_widget_queue_draw(widget);
                if (host->m_window.needsAnimationFrames())
                    return G_SOURCE_CONTINUE;
                host->m_tickId = 0;
                return G_SOURCE_REMOVE;
            }, this, nullptr);
        }
    }

    void pointerDown(GtkGesture* gesture, double x, double y)
    {
        m_pressPoint = { x, y };
        // The press point is in screen coordinates, which match window coordinates.
        auto hit = m_window.hitTest({ x, y });
        // Over a native widget the widget gets the click itself.
        if (hit && hit->nativeWidget()) {
            // Denying the sequence lets the native widget receive the press. `m_tracking` stays
            // false, so the drag's later signals are ignored.
            gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
            m_tracking = false;
            return;
        }
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
        m_tracking = true;
        // Claiming the sequence keeps other controllers from also acting on this press.
        m_window.sendTouch(TouchPhase::Began, { x, y });
    }

    void pointerMoved(GtkGestureDrag*, double dx, double dy, TouchPhase phase)
    {
        if (!m_tracking)
            return;
        if (phase == TouchPhase::Ended)
            m_tracking = false;
        // The offsets are relative to the press: a press at (100, 200) moved by (5, -10) touches
        // (105, 190).
        m_window.sendTouch(phase, { m_pressPoint.x + dx, m_pressPoint.y + dy });
    }

    void pointerCancelled(GtkGesture*)
    {
        if (!m_tracking)
            return;
        m_tracking = false;
        // A cancelled touch is reported at the press point, not at the last position.
        m_window.sendTouch(TouchPhase::Cancelled, m_pressPoint);
    }

    friend void ::hybrid_screen_class_init(HybridScreenClass*);

    Window& m_window;
    GtkWindow* m_gtkWindow { nullptr };
    GtkWidget* m_screen { nullptr };
    // Native widgets currently parented to the screen widget, with their views held weakly.
    std::map<GtkWidget*, std::weak_ptr<View>> m_children;
    guint m_syncSource { 0 };
    guint m_tickId { 0 };
    // Where the current drag began; drag offsets are added to it.
    Point m_pressPoint;
    bool m_tracking { false };
};

// A factory that is already set is kept. Otherwise every Window gets a GtkWindowHost.
void RenderHost::install()
{
    if (Window::hasHostFactory())
        return;
    Window::setHostFactory([](Window& window) -> std::unique_ptr<WindowHost> {
        return std::make_unique<GtkWindowHost>(window);
    });
}

// Linking platform_render is enough to show windows: the library's link options pull in this symbol,
// and with it the installation below, which runs before main.
extern "C" void hybrid_render_autoinstall() { }

namespace {
// Runs the installation during static initialization, before main.
const bool autoInstalled = (RenderHost::install(), true);
}

bool RenderHost::displayAvailable()
{
    // Whether GTK can initialize and open a display.
    return gtk_init_check();
}

}

// Hidden overflow clips native children to the screen widget's area.
static void hybrid_screen_init(HybridScreen* screen)
{
    screen->host = nullptr;
    gtk_widget_set_overflow(GTK_WIDGET(screen), GTK_OVERFLOW_HIDDEN);
}

static void hybrid_screen_class_init(HybridScreenClass* klass)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    // Without a host the widget asks for no space and has no baseline.
    widgetClass->measure = [](GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minimumBaseline, int* naturalBaseline) {
        *minimum = *natural = 0;
        *minimumBaseline = *naturalBaseline = -1;
        if (auto* host = reinterpret_cast<HybridScreen*>(widget)->host)
            host->measure(orientation, minimum, natural);
    };
    // The size GTK gives is not used; children are placed at their views' frames.
    widgetClass->size_allocate = [](GtkWidget* widget, int, int, int) {
        if (auto* host = reinterpret_cast<HybridScreen*>(widget)->host)
            host->allocate();
    };
    widgetClass->snapshot = [](GtkWidget* widget, GtkSnapshot* snapshot) {
        if (auto* host = reinterpret_cast<HybridScreen*>(widget)->host)
            host->snapshotScreen(snapshot);
    };
    // A GTK widget must unparent its children on dispose; this releases any left after `close`,
    // then chains up.
    G_OBJECT_CLASS(klass)->dispose = [](GObject* object) {
        // Children left when the window goes are let go here.
        GtkWidget* child;
        while ((child = gtk_widget_get_first_child(GTK_WIDGET(object))))
            gtk_widget_unparent(child);
        G_OBJECT_CLASS(hybrid_screen_parent_class)->dispose(object);
    };
}
