/*
 * Shows a shared picture inside the view's bounds, placed by the view's content mode, and names it
 * in view dumps. Creating the view from a picture sizes the frame to the picture's points.
 * setImage only swaps the picture and redraws, leaving the frame as it was.
 */
#include "platform/uikit/ImageView.h"

#include "platform/uikit/Drawing.h"
#include "platform/uikit/ViewDump.h"

#include <algorithm>

namespace platform {

std::shared_ptr<ImageView> ImageView::create(const Rect& frame)
{
    return std::shared_ptr<ImageView>(new ImageView(frame));
}

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<Image> image)
{
    Size size = image ? image->size() : Size {};
    // The frame sits at the origin; a null picture gives an empty frame.
    auto view = create(Rect(0, 0, size.width, size.height));
    view->m_image = std::move(image);
    return view;
}

ImageView::ImageView(const Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image ? m_image->size() : Size {};
}

void ImageView::draw(cairo_t* cr) const
{
    if (!m_image)
        return;
    Rect box = bounds();
    // Drawing happens in the view's own space, so the origin is zeroed whatever the bounds hold.
    box.origin = {};
    Size size = m_image->size();
    // Guards the divisions below against a picture of zero size.
    if (size.width <= 0 || size.height <= 0)
        return;
    Rect target = box;
    switch (contentMode()) {
    // These modes stretch the picture to the whole box, whatever its aspect.
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        double sx = box.width() / size.width;
        double sy = box.height() / size.height;
        // A 100x50 picture in a 200x200 box gives sx 2 and sy 4: fit takes 2, drawing 200x100 at y
        // 50; fill takes 4, drawing 400x200 at x -100, past the box.
        double s = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double w = size.width * s;
        double h = size.height * s;
        target = { (box.width() - w) / 2, (box.height() - h) / 2, w, h };
        break;
    }
    case ContentMode::Center:
        // The picture keeps its point size, so one larger than the box gets negative offsets.
        target = { (box.width() - size.width) / 2, (box.height() - size.height) / 2, size.width, size.height };
        break;
    }
    drawing::drawImage(cr, *m_image, target);
}

void ImageView::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    entry["image"] = ViewDump::imageName(m_image.get());
}

}
