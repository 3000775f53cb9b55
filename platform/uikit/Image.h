#pragma once

#include "platform/foundation/Result.h"
#include "platform/uikit/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// A decoded picture in memory (premultiplied ARGB, 8 bits per channel), loaded from a PNG or JPEG
// file or made from pixels. Immutable once made; shared between the views that show it.
class Image {
public:
    struct PixelSize {
        int width { 0 };
        int height { 0 };
    };
    // Judges the size a picture's header claims; a failure refuses the picture with its reason.
    using SizeCheck = std::function<Status(PixelSize)>;

    // A path (absolute, or relative to the main bundle) or a resource name of the main bundle
    // ("backArrow1" finds "backArrow1.png"). Loaded pictures are cached by path for as long as
    // someone holds them. Null when nothing readable is found.
    static std::shared_ptr<Image> imageNamed(const std::string& nameOrPath);
    // Null when the file is missing or no PNG or JPEG decoder can read it.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path);
    // The same, for pictures from outside: `accept` sees the size the header claims before any pixel
    // is decoded, since a small compressed file can claim gigabytes. Any thread.
    static Result<std::shared_ptr<Image>> imageWithContentsOfFile(const std::filesystem::path& path, const SizeCheck& accept);
    // The size an encoded picture's header claims, read without decoding a pixel; none when no
    // decoder knows the bytes. Any thread.
    static std::optional<PixelSize> pixelSizeOfData(const uint8_t* data, size_t size);
    // `rgba` holds width * height pixels, 4 bytes each (red, green, blue, alpha; not premultiplied).
    static std::shared_ptr<Image> imageWithRGBA(int width, int height, const std::vector<uint8_t>& rgba, double scale = 1.0);
    ~Image();

    // The size in points (pixels divided by the scale).
    Size size() const;
    double scale() const { return m_scale; }
    // The file the picture was read from; empty for pictures made from pixels.
    const std::filesystem::path& filePath() const { return m_filePath; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The pixels as unpremultiplied RGBA, row after row.
    std::vector<uint8_t> rgbaPixels() const;
    // Writes a PNG file; false when it cannot be written.
    bool writePNG(const std::filesystem::path& path) const;

    // For drawing: the cairo image surface (owned by the image).
    cairo_surface_t* surface() const { return m_surface; }

private:
    Image(cairo_surface_t* surface, double scale);

    cairo_surface_t* m_surface { nullptr };
    double m_scale { 1 };
    std::filesystem::path m_filePath;
};

}
