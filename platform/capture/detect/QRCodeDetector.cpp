/*
 * Wraps ZXing-cpp's reader. It checks the frame description and maps it to a ZXing image view,
 * crops that view to the rectangle of interest in pixels, and asks only for QR codes. It then
 * turns each valid result back into frame pixels and fractions before sorting the list into
 * reading order.
 */
#include "platform/capture/detect/QRCodeDetector.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

struct PixelRect {
    int left { 0 };
    int top { 0 };
    int width { 0 };
    int height { 0 };
};

ZXing::ImageFormat zxingFormat(QRCodeDetector::PixelFormat format)
{
    // Out-of-range enum values fall through to None, which `detect` treats as a frame it cannot
    // read.
    switch (format) {
    case QRCodeDetector::PixelFormat::Grey:
        return ZXing::ImageFormat::Lum;
    case QRCodeDetector::PixelFormat::RGB:
        return ZXing::ImageFormat::RGB;
    case QRCodeDetector::PixelFormat::RGBA:
        return ZXing::ImageFormat::RGBX;
    case QRCodeDetector::PixelFormat::BGRx:
        return ZXing::ImageFormat::BGRX;
    }
    return ZXing::ImageFormat::None;
}

double unit(double value)
{
    // Clamps a value to the frame, with NaN or infinity counting as 0.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// The pixels that the rectangle touches, clipped to the frame.
PixelRect pixelRect(const QRCodeDetector::Rect& rect, int width, int height)
{
    const double x0 = unit(rect.x), y0 = unit(rect.y);
    const double x1 = unit(rect.x + rect.width), y1 = unit(rect.y + rect.height);
    // Edges are rounded outward, so every pixel the rectangle touches is kept: x 0.25 and width
    // 0.5 of 640 pixels give columns 160 to 480. A negative width leaves right below left, so the
    // width becomes 0.
    const int left = static_cast<int>(std::floor(x0 * width));
    const int top = static_cast<int>(std::floor(y0 * height));
    const int right = static_cast<int>(std::ceil(x1 * width));
    const int bottom = static_cast<int>(std::ceil(y1 * height));
    return { left, top, std::max(right - left, 0), std::max(bottom - top, 0) };
}

// Text for the content types that are text (plain, GS1 and ISO 15434 messages); none for binary or
// mixed payloads and for character sets the decoder cannot transcode.
std::optional<std::string> textValue(const ZXing::Result& result)
{
    switch (result.contentType()) {
    case ZXing::ContentType::Text:
    case ZXing::ContentType::GS1:
    case ZXing::ContentType::ISO15434:
        return result.text();
    case ZXing::ContentType::Binary:
    case ZXing::ContentType::Mixed:
    case ZXing::ContentType::UnknownECI:
        break;
    }
    return std::nullopt;
}

}

std::vector<QRCodeDetector::Code> QRCodeDetector::detect(const Frame& frame)
{
    return detect(frame, Rect {});
}

std::vector<QRCodeDetector::Code> QRCodeDetector::detect(const Frame& frame, const Rect& rectOfInterest)
{
    const ZXing::ImageFormat format = zxingFormat(frame.format);
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || format == ZXing::ImageFormat::None)
        return {};
    const int minimumStride = frame.width * ZXing::PixStride(format);
    // A stride of 0 means packed rows, so 640 BGRx pixels give 2560 bytes per row. A given stride
    // below that minimum is refused.
    const int stride = frame.stride ? frame.stride : minimumStride;
    if (stride < minimumStride)
        return {};
    const PixelRect crop = pixelRect(rectOfInterest, frame.width, frame.height);
    // A rectangle of no size, or one clipped away entirely, finds nothing instead of reading an
    // empty view.
    if (crop.width == 0 || crop.height == 0)
        return {};

    const ZXing::ImageView image = ZXing::ImageView(frame.data, frame.width, frame.height, format, stride)
                                       .cropped(crop.left, crop.top, crop.width, crop.height);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);

    std::vector<Code> codes;
    for (const auto& result : ZXing::ReadBarcodes(image, hints)) {
        // Results are filtered again, so only valid QR codes are returned.
        if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode)
            continue;
        Code code;
        code.text = textValue(result);
        const auto& position = result.position();
        // Starting from the opposite extremes lets the first corner set every bound.
        int minX = frame.width, minY = frame.height, maxX = 0, maxY = 0;
        for (size_t i = 0; i < 4; ++i) {
            // ZXing's positions are relative to the cropped view, and adding the crop's offset
            // puts them back in frame pixels.
            code.corners[i] = { position[i].x + crop.left, position[i].y + crop.top };
            minX = std::min(minX, code.corners[i].x);
            minY = std::min(minY, code.corners[i].y);
            maxX = std::max(maxX, code.corners[i].x);
            maxY = std::max(maxY, code.corners[i].y);
        }
        code.bounds = { double(minX) / frame.width, double(minY) / frame.height, double(maxX - minX) / frame.width,
            double(maxY - minY) / frame.height };
        codes.push_back(std::move(code));
    }

    auto centre = [](const Code& code) {
        return std::pair(code.bounds.y + code.bounds.height / 2, code.bounds.x + code.bounds.width / 2);
    };
    // Centres are compared as (y, x) pairs with no tolerance, so a code whose centre is even
    // slightly higher comes first. Codes with equal centres keep the decoder's order.
    std::stable_sort(codes.begin(), codes.end(), [&](const Code& a, const Code& b) { return centre(a) < centre(b); });
    return codes;
}

}
