#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace detecttest {

// A grey camera frame to draw codes on.
struct GreyFrame {
    int width { 0 };
    int height { 0 };
    std::vector<uint8_t> pixels;

    GreyFrame(int w, int h, uint8_t background = 128);
    // Draws a QR code of `bytes` (8-bit mode, after the ECI designator `eci` when given) with its
    // top-left corner at (x, y), `scale` pixels per module, inside a white margin of 4 modules. Answers
    // the side of the drawn square, margin included; 0 when no code could be made.
    int drawQRCode(const std::string& bytes, int x, int y, int scale, std::optional<unsigned> eci = std::nullopt);
    // Draws a Data Matrix code of `text`; for checks that other symbologies are not reported.
    void drawDataMatrix(const std::string& text, int x, int y, int side);
};

}
