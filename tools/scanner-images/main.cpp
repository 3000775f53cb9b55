// Draws the scanning screen's pictures into a folder: a white back chevron, a scan square with corner
// marks and a clear centre, and a thin scan line. All are drawn here, from nothing but Cairo paths.
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The green of the corner marks and the scan line.
constexpr double markRed = 0.10;
constexpr double markGreen = 0.80;
constexpr double markBlue = 0.35;

bool save(cairo_surface_t* surface, const std::string& path)
{
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    if (!ok)
        std::fprintf(stderr, "draw-scanner-images: cannot write %s\n", path.c_str());
    cairo_surface_destroy(surface);
    return ok;
}

// 20 x 20: a white "<" with round ends.
bool backArrow(const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 13, 3);
    cairo_line_to(cr, 6, 10);
    cairo_line_to(cr, 13, 17);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return save(surface, folder + "/QRSbackArrow.png");
}

// 256 x 256, stretched over the scan square: a faint white edge, a green mark at each corner, and
// nothing in between, so the camera picture shows through.
bool scanSquare(const std::string& folder)
{
    const double size = 256;
    const double mark = 28;
    const double thickness = 5;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size), static_cast<int>(size));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, size - 1, size - 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, markRed, markGreen, markBlue);
    for (int corner = 0; corner < 4; ++corner) {
        double x = corner % 2 ? size - mark : 0;
        double y = corner / 2 ? size - thickness : 0;
        cairo_rectangle(cr, x, y, mark, thickness);
        double vx = corner % 2 ? size - thickness : 0;
        double vy = corner / 2 ? size - mark : 0;
        cairo_rectangle(cr, vx, vy, thickness, mark);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    return save(surface, folder + "/scannerImage.png");
}

// 256 x 2: a green line, strongest in the middle and fading out at both ends.
bool scanLine(const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 2);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 256, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0, markRed, markGreen, markBlue, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0.5, markRed, markGreen, markBlue, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, markRed, markGreen, markBlue, 0);
    cairo_set_source(cr, fade);
    cairo_paint(cr);
    cairo_pattern_destroy(fade);
    cairo_destroy(cr);
    return save(surface, folder + "/line_saoyisao_03.png");
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-scanner-images FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = backArrow(folder) && scanSquare(folder) && scanLine(folder);
    return ok ? 0 : 1;
}
