#pragma once

#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace platform {

// Shows a picture, stretched or placed in its bounds after its content mode. Takes no touches by
// default, so a touch on it reaches the view below (a button around an arrow image).
class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(const Rect& frame = {});
    // The frame takes the picture's size at the origin, as the platform does.
    static std::shared_ptr<ImageView> create(std::shared_ptr<Image> image);

    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image);

    void draw(cairo_t* cr) const override;
    Size sizeThatFits(Size size) const override;
    std::string className() const override { return "ImageView"; }
    void describe(nlohmann::json& entry) const override;

protected:
    explicit ImageView(const Rect& frame);

private:
    std::shared_ptr<Image> m_image;
};

}
