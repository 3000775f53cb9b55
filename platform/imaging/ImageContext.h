#pragma once

#include "platform/imaging/Bitmap.h"

namespace platform {

// A drawing context of width × height pixels whose content becomes a new picture. It starts fully
// transparent. Pictures are stretched to the rectangle they are drawn into without smoothing: every
// target pixel is a copy of the one source pixel under its centre (nearest neighbour), so hard edges
// stay hard.
class ImageContext {
public:
    ImageContext(int width, int height);

    // Draws `image` stretched into the rectangle (x, y, width, height), laid over what is there
    // (source over). The parts outside the context are cut off.
    void drawImage(const Bitmap& image, int x, int y, int width, int height);

    // The content as a picture; the context may go on drawing.
    const Bitmap& image() const { return m_bitmap; }

private:
    Bitmap m_bitmap;
};

}
