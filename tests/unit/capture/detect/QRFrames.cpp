#include "QRFrames.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <qrencode.h>

namespace detecttest {

GreyFrame::GreyFrame(int w, int h, uint8_t background)
    : width(w)
    , height(h)
    , pixels(static_cast<size_t>(w) * h, background)
{
}

int GreyFrame::drawQRCode(const std::string& bytes, int x, int y, int scale, std::optional<unsigned> eci)
{
    QRinput* input = QRinput_new2(0, QR_ECLEVEL_L);
    if (!input)
        return 0;
    bool ok = (!eci || QRinput_appendECIheader(input, *eci) == 0)
        && QRinput_append(input, QR_MODE_8, static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data())) == 0;
    QRcode* code = ok ? QRcode_encodeInput(input) : nullptr;
    QRinput_free(input);
    if (!code)
        return 0;
    const int margin = 4;
    const int side = (code->width + 2 * margin) * scale;
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const int mx = px / scale - margin, my = py / scale - margin;
            const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width && (code->data[my * code->width + mx] & 1);
            const int fx = x + px, fy = y + py;
            if (fx >= 0 && fy >= 0 && fx < width && fy < height)
                pixels[static_cast<size_t>(fy) * width + fx] = dark ? 0 : 255;
        }
    }
    QRcode_free(code);
    return side;
}

void GreyFrame::drawDataMatrix(const std::string& text, int x, int y, int side)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::DataMatrix);
    writer.setMargin(2);
    const auto matrix = writer.encode(std::wstring(text.begin(), text.end()), side, side);
    for (int py = 0; py < matrix.height(); ++py) {
        for (int px = 0; px < matrix.width(); ++px) {
            const int fx = x + px, fy = y + py;
            if (fx >= 0 && fy >= 0 && fx < width && fy < height)
                pixels[static_cast<size_t>(fy) * width + fx] = matrix.get(px, py) ? 0 : 255;
        }
    }
}

}
