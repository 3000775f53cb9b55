/*
 * Declares the label view and its text enums, whose values follow the platform's numbering.
 * Setters defined out of line redraw; the inline setters for font scaling, baseline adjustment and
 * shadow offset only store the value. A new label has black text, is left aligned, takes one line
 * and truncates at the tail.
 */
#pragma once

#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace platform {

// The values index the alignment names in the dump and reach the text helper as numbers, so their
// order matters.
enum class TextAlignment : long {
    Left = 0,
    Center = 1,
    Right = 2,
};

// Drawing tells only TruncatingTail apart from the other modes.
enum class LineBreakMode : long {
    WordWrapping = 0,
    CharWrapping = 1,
    Clipping = 2,
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

enum class BaselineAdjustment : long {
    AlignBaselines = 0,
    AlignCenters = 1,
    None = 2,
};

// One or more lines of text, centred vertically in the bounds. Takes no touches by default.
class Label : public View {
public:
    // With no frame given, the label starts with an empty one and is sized later.
    static std::shared_ptr<Label> create(const Rect& frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const Font& font() const { return m_font; }
    void setFont(Font font);
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return m_textAlignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_numberOfLines; } // 0: as many as needed
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    // Stores the flag without asking for a redraw.
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSizeToFitWidth = adjusts; }
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    void setMinimumScaleFactor(double factor) { m_minimumScaleFactor = factor; }
    BaselineAdjustment baselineAdjustment() const { return m_baselineAdjustment; }
    void setBaselineAdjustment(BaselineAdjustment adjustment) { m_baselineAdjustment = adjustment; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    void draw(cairo_t* cr) const override;
    Size sizeThatFits(Size size) const override;
    std::string className() const override { return "Label"; }
    void describe(nlohmann::json& entry) const override;

protected:
    explicit Label(const Rect& frame);

private:
    std::string m_text;
    Font m_font;
    Color m_textColor { Color::blackColor() };
    TextAlignment m_textAlignment { TextAlignment::Left };
    // One line by default, which also makes measuring ignore the offered width.
    int m_numberOfLines { 1 };
    // Tail truncation is the mode that draws an ellipsis.
    LineBreakMode m_lineBreakMode { LineBreakMode::TruncatingTail };
    bool m_adjustsFontSizeToFitWidth { false };
    double m_minimumScaleFactor { 0 };
    BaselineAdjustment m_baselineAdjustment { BaselineAdjustment::AlignBaselines };
    // Stored only; drawing reads no shadow.
    Size m_shadowOffset { 0, -1 };
    // A disabled label is drawn at half its colour's alpha.
    bool m_enabled { true };
};

}
