#include "platform/uikit/Image.h"

#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <map>
#include <mutex>

namespace platform {

Image::Image(cairo_surface_t* surface, double scale)
    : m_surface(surface)
    , m_scale(scale > 0 ? scale : 1)
{
}

Image::~Image()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

static cairo_surface_t* surfaceFromRGBA(int width, int height, const uint8_t* rgba, int rowStride, bool hasAlpha, int channels)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgba + static_cast<size_t>(y) * rowStride;
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t r = in[0], g = in[1], b = in[2];
            uint32_t a = hasAlpha ? in[3] : 255;
            // Cairo keeps colours premultiplied by alpha.
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            in += channels;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    g_object_unref(pixbuf);
    if (!oriented)
        return nullptr;
    int width = gdk_pixbuf_get_width(oriented);
    int height = gdk_pixbuf_get_height(oriented);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(oriented);
    int channels = gdk_pixbuf_get_n_channels(oriented);
    cairo_surface_t* surface = nullptr;
    if (gdk_pixbuf_get_bits_per_sample(oriented) == 8 && channels >= 3)
        surface = surfaceFromRGBA(width, height, gdk_pixbuf_read_pixels(oriented), gdk_pixbuf_get_rowstride(oriented), hasAlpha, channels);
    g_object_unref(oriented);
    if (!surface)
        return nullptr;
    // "name@2x.png" holds twice as many pixels as points.
    std::string stem = path.stem().string();
    double scale = 1;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0)
        scale = 2;
    else if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0)
        scale = 3;
    auto image = std::shared_ptr<Image>(new Image(surface, scale));
    image->m_filePath = path;
    return image;
}

std::shared_ptr<Image> Image::imageWithRGBA(int width, int height, const std::vector<uint8_t>& rgba, double scale)
{
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4)
        return nullptr;
    cairo_surface_t* surface = surfaceFromRGBA(width, height, rgba.data(), width * 4, true, 4);
    if (!surface)
        return nullptr;
    return std::shared_ptr<Image>(new Image(surface, scale));
}

static std::optional<std::filesystem::path> resolveImagePath(const std::string& nameOrPath)
{
    std::filesystem::path path(nameOrPath);
    if (path.is_absolute())
        return path;
    auto bundle = Bundle::mainBundle();
    if (!bundle)
        return std::nullopt;
    if (path.has_extension() || nameOrPath.find('/') != std::string::npos) {
        auto inBundle = bundle->bundlePath() / path;
        if (std::filesystem::exists(inBundle))
            return inBundle;
        if (path.has_extension())
            return std::nullopt;
    }
    for (const char* extension : { "png", "jpg", "jpeg" }) {
        if (auto found = bundle->pathForResource(nameOrPath, extension))
            return found;
    }
    for (const char* suffix : { "@2x", "@3x" }) {
        if (auto found = bundle->pathForResource(nameOrPath + suffix, "png"))
            return found;
    }
    return std::nullopt;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& nameOrPath)
{
    if (nameOrPath.empty())
        return nullptr;
    auto path = resolveImagePath(nameOrPath);
    if (!path)
        return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Image>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[path->string()];
    if (auto cached = slot.lock())
        return cached;
    auto image = imageWithContentsOfFile(*path);
    slot = image;
    return image;
}

int Image::pixelWidth() const
{
    return m_surface ? cairo_image_surface_get_width(m_surface) : 0;
}

int Image::pixelHeight() const
{
    return m_surface ? cairo_image_surface_get_height(m_surface) : 0;
}

Size Image::size() const
{
    return { pixelWidth() / m_scale, pixelHeight() / m_scale };
}

std::vector<uint8_t> Image::rgbaPixels() const
{
    std::vector<uint8_t> pixels;
    if (!m_surface)
        return pixels;
    cairo_surface_flush(m_surface);
    int width = pixelWidth();
    int height = pixelHeight();
    int stride = cairo_image_surface_get_stride(m_surface);
    const uint8_t* data = cairo_image_surface_get_data(m_surface);
    pixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = row[x];
            uint32_t a = pixel >> 24;
            uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (a && a != 255) {
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            *out++ = static_cast<uint8_t>(r);
            *out++ = static_cast<uint8_t>(g);
            *out++ = static_cast<uint8_t>(b);
            *out++ = static_cast<uint8_t>(a);
        }
    }
    return pixels;
}

bool Image::writePNG(const std::filesystem::path& path) const
{
    return m_surface && cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}
