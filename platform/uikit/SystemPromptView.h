#pragma once

#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The fingerprint sensor's glyph in a system prompt: a set of ridges that a finger can touch.
class FingerprintGlyph : public Control {
public:
    static std::shared_ptr<FingerprintGlyph> create(const Rect& frame);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "FingerprintGlyph"; }

protected:
    explicit FingerprintGlyph(const Rect& frame);
};

// A prompt of the system (the biometric prompt, the key chain's user-presence prompt): a dimmed
// backdrop over the whole window with a centred box holding, top to bottom, the sensor glyph (when the
// prompt takes a finger), a title, the message and a row of buttons. Shown as a system view of the
// window, above everything else. A tap on a button or on the glyph calls `onAnswer` with the answer
// named for it; taps elsewhere do nothing.
class SystemPromptView : public View {
public:
    struct Choice {
        std::string title;
        std::string answer; // what `onAnswer` receives
        bool bold { false };
    };
    struct Content {
        std::string title;
        std::string message;
        std::string glyphAnswer; // empty: no glyph
        std::vector<Choice> choices;
    };

    static std::shared_ptr<SystemPromptView> create(const Rect& frame, Content content,
        std::function<void(const std::string& answer)> onAnswer);

    const Content& content() const { return m_content; }
    // The box and its parts, for tests and screenshots.
    const std::shared_ptr<View>& box() const { return m_box; }
    const std::shared_ptr<FingerprintGlyph>& glyph() const { return m_glyph; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return m_buttons; }

    std::string className() const override { return "SystemPromptView"; }

protected:
    SystemPromptView(const Rect& frame, Content content, std::function<void(const std::string&)> onAnswer);

private:
    void build();
    void answer(const std::string& answer);

    Content m_content;
    std::function<void(const std::string&)> m_onAnswer;
    std::shared_ptr<View> m_box;
    std::shared_ptr<FingerprintGlyph> m_glyph;
    std::vector<std::shared_ptr<Button>> m_buttons;
    bool m_answered { false };
};

}
