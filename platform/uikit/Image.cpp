/*
 * Loads pictures into Cairo ARGB32 surfaces, premultiplied by alpha, and reads them back. A file
 * is fed in chunks through a gdk-pixbuf loader wrapper that can judge or stop at the header size.
 * The picture is then turned upright, converted pixel by pixel and given a scale from an @2x or
 * @3x name. imageNamed resolves a name against the main bundle and shares loaded images through a
 * weakly held cache. rgbaPixels undoes the premultiplication for callers that want plain RGBA
 * bytes.
 */
#include "platform/uikit/Image.h"

#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The image owns `surface` and destroys it with itself; a scale of zero or below becomes 1.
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
    // Cairo reports a bad size or lack of memory through the status of an error surface, which is
    // released here so callers get null instead.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo asks for a flush before its data is written directly and for mark_dirty afterwards, as
    // done below.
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
            // With rounding, red 200 at alpha 128 is stored as (200 × 128 + 127) / 255 = 100; a
            // fully opaque pixel keeps its colour unchanged.
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            in += channels;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

namespace {

// A gdk-pixbuf loader fed by hand, so that a picture's size is known, and judged, before any pixel
// is decoded: decoders read their header first, and stop there when asked for an empty picture.
class PixbufLoader {
public:
    // `accept` (may be empty) judges the header's size; `headerOnly` stops at the header.
    PixbufLoader(Image::SizeCheck accept, bool headerOnly)
        : m_loader(gdk_pixbuf_loader_new())
        , m_accept(std::move(accept))
        , m_headerOnly(headerOnly)
    {
        g_signal_connect(m_loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer data) {
            static_cast<PixbufLoader*>(data)->sizePrepared(loader, width, height);
        }), this);
    }
    ~PixbufLoader()
    {
        // The handler is disconnected first, so nothing emitted while closing reaches this
        // half-destroyed object.
        g_signal_handlers_disconnect_by_data(m_loader, this);
        close();
        g_object_unref(m_loader);
    }
    PixbufLoader(const PixbufLoader&) = delete;
    PixbufLoader& operator=(const PixbufLoader&) = delete;

    // False once the loader wants no more bytes: it failed, the size was refused, or only the header
    // was wanted and has been read.
    bool write(const uint8_t* data, size_t size)
    {
        if (!gdk_pixbuf_loader_write(m_loader, data, size, nullptr)) {
            m_failed = true;
            return false;
        }
        // After the header has arrived, more bytes are wanted only when the whole picture is
        // wanted and its size was accepted.
        return !(m_header && (m_headerOnly || !m_refused.ok()));
    }
    void fail() { m_failed = true; }
    // Closes the loader; the whole picture (owned by the loader), or null.
    GdkPixbuf* finish()
    {
        bool closed = close();
        // A header-only or refused load was told to decode to an empty size, so there is no usable
        // picture to return.
        if (!closed || m_failed || m_headerOnly || !m_refused.ok())
            return nullptr;
        return gdk_pixbuf_loader_get_pixbuf(m_loader);
    }

    const std::optional<Image::PixelSize>& header() const { return m_header; }
    const Status& refused() const { return m_refused; }

private:
    void sizePrepared(GdkPixbufLoader* loader, int width, int height)
    {
        m_header = Image::PixelSize { width, height };
        if (m_accept)
            m_refused = m_accept(*m_header);
        if (m_headerOnly || !m_refused.ok())
            gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
    bool close()
    {
        // Closing twice returns the first result, so finish followed by the destructor closes the
        // loader only once.
        if (m_closed)
            return m_closedOk;
        m_closed = true;
        m_closedOk = gdk_pixbuf_loader_close(m_loader, nullptr);
        return m_closedOk;
    }

    GdkPixbufLoader* m_loader;
    Image::SizeCheck m_accept;
    bool m_headerOnly;
    bool m_failed { false };
    bool m_closed { false };
    bool m_closedOk { false };
    std::optional<Image::PixelSize> m_header;
    Status m_refused;
};

}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path)
{
    auto image = imageWithContentsOfFile(path, {});
    // The refusal or read-failure message is dropped; callers of this form see only null.
    return image ? *image : nullptr;
}

Result<std::shared_ptr<Image>> Image::imageWithContentsOfFile(const std::filesystem::path& path, const SizeCheck& accept)
{
    using R = Result<std::shared_ptr<Image>>;
    const std::string unreadable = "cannot read a PNG or JPEG picture from " + path.string();
    // Non-blocking, and only a regular file: a pipe at the path cannot hold the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return R::failure(unreadable);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return R::failure(unreadable);
    }
    PixbufLoader loader(accept, false);
    std::vector<uint8_t> chunk(64 * 1024);
    for (bool more = true; more;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        // An interrupted read is retried, a failing one marks the loader failed, and zero bytes
        // means end of file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            loader.fail();
        if (got <= 0)
            break;
        // Reading stops early once the loader wants no more, for example after a refused size, so
        // a huge file is not read to its end.
        more = loader.write(chunk.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    GdkPixbuf* pixbuf = loader.finish();
    // A refusal is checked before the null picture, so the caller gets the size check's own
    // message rather than the generic one.
    if (!loader.refused().ok())
        return R::failure(loader.refused().error());
    if (!pixbuf)
        return R::failure(unreadable);
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    // A decoder that never announced its size is judged on what it made.
    if (!loader.header() && accept) {
        if (auto accepted = accept({ width, height }); !accepted)
            return R::failure(accepted.error());
    }
    // The oriented copy is a new reference released below, while `pixbuf` stays owned by the
    // loader; a rotated photo swaps width and height, hence the second read of both.
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    if (!oriented)
        return R::failure(unreadable);
    width = gdk_pixbuf_get_width(oriented);
    height = gdk_pixbuf_get_height(oriented);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(oriented);
    int channels = gdk_pixbuf_get_n_channels(oriented);
    cairo_surface_t* surface = nullptr;
    // Only 8-bit samples with at least red, green and blue are converted; anything else is
    // reported unreadable.
    if (gdk_pixbuf_get_bits_per_sample(oriented) == 8 && channels >= 3)
        surface = surfaceFromRGBA(width, height, gdk_pixbuf_read_pixels(oriented), gdk_pixbuf_get_rowstride(oriented), hasAlpha, channels);
    g_object_unref(oriented);
    if (!surface)
        return R::failure(unreadable);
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

std::optional<Image::PixelSize> Image::pixelSizeOfData(const uint8_t* data, size_t size)
{
    // No size check and header only: the result is just the announced size, absent when no header
    // was read from the data.
    PixbufLoader loader({}, true);
    // Small bites: a decoder that reads on after its header does little before the next check.
    constexpr size_t bite = 4096;
    for (size_t offset = 0; offset < size; offset += bite) {
        if (!loader.write(data + offset, std::min(bite, size - offset)))
            break;
    }
    loader.finish();
    return loader.header();
}

std::shared_ptr<Image> Image::imageWithRGBA(int width, int height, const std::vector<uint8_t>& rgba, double scale)
{
    // Rows must be tightly packed RGBA: a 2 by 3 picture needs at least 24 bytes, and any extra
    // bytes are ignored.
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
    // A name with an extension or a slash is first tried as a path inside the bundle; if it has an
    // extension and is missing there, nothing else is tried.
    if (path.has_extension() || nameOrPath.find('/') != std::string::npos) {
        auto inBundle = bundle->bundlePath() / path;
        if (std::filesystem::exists(inBundle))
            return inBundle;
        if (path.has_extension())
            return std::nullopt;
    }
    // Otherwise the bare name is tried as png, jpg and jpeg, then as an @2x and an @3x png, and
    // the first hit wins.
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
    // Weak entries keep no image alive: a path is served from the cache only while some caller
    // still holds its image.
    static std::map<std::string, std::weak_ptr<Image>> cache;
    // The lock is held while loading, so two threads asking for the same path load it once.
    std::lock_guard lock(mutex);
    auto& slot = cache[path->string()];
    if (auto cached = slot.lock())
        return cached;
    auto image = imageWithContentsOfFile(*path);
    // A failed load leaves the slot empty, so the next call tries the file again.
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
    // Points are pixels divided by scale: a 100 pixel wide @2x picture is 50 points wide.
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
            // Fully transparent and fully opaque pixels are left as stored. Others are divided
            // back with rounding and capped at 255, so red 100 at alpha 128 reads back as 199.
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
    // False when there is no surface or Cairo could not write the file.
    return m_surface && cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}
