#pragma once

#include "platform/uikit/Control.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"

namespace platform {

enum class ButtonType : long {
    Custom = 0,
    System = 1,
};

// A control with an optional title and picture, centred in its bounds. Its actions for
// ControlEventTouchUpInside run when a touch that began on it ends inside it.
class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const Rect& frame = {});

    ButtonType buttonType() const { return m_type; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    Color titleColor() const { return m_titleColor; }
    void setTitleColor(Color color);
    const Font& font() const { return m_font; }
    void setFont(Font font);
    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "Button"; }
    void describe(nlohmann::json& entry) const override;

protected:
    Button(ButtonType type, const Rect& frame);

private:
    ButtonType m_type;
    std::string m_title;
    Color m_titleColor;
    Font m_font { Font::systemFontOfSize(15) };
    std::shared_ptr<Image> m_image;
};

}
