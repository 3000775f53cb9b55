/*
 * Builds a modal prompt: a dimmed backdrop the size of the view with a centred box holding an
 * optional tappable fingerprint glyph, a title, a message and the choice buttons. build lays the
 * box out top to bottom, adding to y, and needs shared_from_this, so it runs only after create has
 * put the view in a shared pointer. Each tap on the glyph or a button hands its answer string to
 * answer, which calls the callback at most once.
 */
#include "platform/uikit/SystemPromptView.h"

#include "platform/uikit/AlertBox.h"
#include "platform/uikit/Drawing.h"

#include <cmath>

namespace platform {

namespace {

constexpr double boxWidth = 270;
constexpr double buttonHeight = 44;
constexpr double padding = 16;
constexpr double glyphSize = 56;

const Color ridgeColor = Color::rgba(1, 45.0 / 255, 85.0 / 255);

}

std::shared_ptr<FingerprintGlyph> FingerprintGlyph::create(const Rect& frame)
{
    return std::shared_ptr<FingerprintGlyph>(new FingerprintGlyph(frame));
}

FingerprintGlyph::FingerprintGlyph(const Rect& frame)
    : Control(frame)
{
    setOpaque(false);
}

void FingerprintGlyph::draw(cairo_t* cr) const
{
    // The shorter side, so the rings fit a glyph that is not square.
    double size = std::min(bounds().width(), bounds().height());
    double cx = bounds().width() / 2;
    double cy = bounds().height() / 2;
    drawing::setColor(cr, isHighlighted() ? ridgeColor.withAlpha(0.5) : ridgeColor);
    // Line width grows with size, never below 1.5: a 56-point glyph gets 2.
    cairo_set_line_width(cr, std::max(1.5, size / 28));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Ridges: open arcs around the centre, each with its gap turned a little further.
    for (int ring = 1; ring <= 5; ++ring) {
        // At 56 points the rings step by 5.04, up to 25.2, inside half the glyph.
        double radius = size * 0.09 * ring;
        // Gaps widen outwards, from 0.62 radians on ring 1 to 1.1 on ring 5.
        double gap = 0.5 + 0.12 * ring;
        // Pi/2 points down in cairo's space; odd rings turn 0.35 past it, even rings 0.25 short,
        // so gaps alternate sides.
        double turn = M_PI / 2 + (ring % 2 ? 0.35 : -0.25);
        // A new sub-path keeps each arc from being joined to the end of the previous one.
        cairo_new_sub_path(cr);
        // Sweeps the full circle except a gap centred on the turn angle.
        cairo_arc(cr, cx, cy, radius, turn + gap / 2, turn + 2 * M_PI - gap / 2);
        cairo_stroke(cr);
    }
}

std::shared_ptr<SystemPromptView> SystemPromptView::create(const Rect& frame, Content content,
    std::function<void(const std::string&)> onAnswer)
{
    std::shared_ptr<SystemPromptView> view(new SystemPromptView(frame, std::move(content), std::move(onAnswer)));
    view->build();
    return view;
}

SystemPromptView::SystemPromptView(const Rect& frame, Content content, std::function<void(const std::string&)> onAnswer)
    : View(frame)
    , m_content(std::move(content))
    , m_onAnswer(std::move(onAnswer))
{
    // Black at 40% over whatever lies behind.
    setBackgroundColor(Color::white(0, 0.4));
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

void SystemPromptView::build()
{
    // Handlers hold a weak pointer so the buttons, owned through this view, do not keep it alive.
    std::weak_ptr<SystemPromptView> weakSelf = std::static_pointer_cast<SystemPromptView>(shared_from_this());
    auto box = AlertBox::create({ 0, 0, boxWidth, 0 });
    double textWidth = boxWidth - 2 * padding;
    double y = padding + 4;

    if (!m_content.glyphAnswer.empty()) {
        m_glyph = FingerprintGlyph::create({ (boxWidth - glyphSize) / 2, y, glyphSize, glyphSize });
        // The answer is copied into the handler and stays fixed whatever happens to m_content
        // later.
        std::string glyphAnswer = m_content.glyphAnswer;
        m_glyph->addAction(ControlEventTouchUpInside, [weakSelf, glyphAnswer](Control&) {
            if (auto self = weakSelf.lock())
                self->answer(glyphAnswer);
        });
        box->addSubview(m_glyph);
        y += glyphSize + 10;
    }
    if (!m_content.title.empty())
        y += box->addCenteredText(m_content.title, Font::boldSystemFontOfSize(17), padding, y, textWidth) + 4;
    if (!m_content.message.empty())
        y += box->addCenteredText(m_content.message, Font::systemFontOfSize(13), padding, y, textWidth);
    y += padding;

    // Two choices sit side by side; one fills the row; more are stacked.
    auto& choices = m_content.choices;
    bool sideBySide = choices.size() == 2;
    double buttonsTop = y;
    std::vector<double> separators;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Two choices: each 135 wide, at x 0 and 135. Three: stacked at buttonsTop, +44 and +88.
        Rect frame = sideBySide ? Rect(i * boxWidth / 2, buttonsTop, boxWidth / 2, buttonHeight)
                                : Rect(0, buttonsTop + i * buttonHeight, boxWidth, buttonHeight);
        auto button = Button::create(ButtonType::System, frame);
        button->setTitle(choices[i].title);
        button->setFont(choices[i].bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        std::string choiceAnswer = choices[i].answer;
        button->addAction(ControlEventTouchUpInside, [weakSelf, choiceAnswer](Control&) {
            if (auto self = weakSelf.lock())
                self->answer(choiceAnswer);
        });
        box->addSubview(button);
        m_buttons.push_back(button);
        // Each row gets a line along its top; side by side, both buttons share the line at
        // buttonsTop.
        separators.push_back(sideBySide ? buttonsTop : buttonsTop + i * buttonHeight);
    }
    double rows = sideBySide ? 1 : static_cast<double>(choices.size());
    // A vertical line at 135 splits side-by-side buttons; stacked ones get none.
    box->setSeparators(std::move(separators), sideBySide ? std::vector<double> { boxWidth / 2 } : std::vector<double> {}, buttonsTop);
    // With no choices, rows is 0 and the box ends padding points below the text.
    double height = buttonsTop + rows * buttonHeight;
    Rect area = bounds();
    // Centred in the bounds at build time and rounded to whole points; flexible margins keep it
    // centred on resize.
    box->setFrame({ std::round((area.width() - boxWidth) / 2), std::round((area.height() - height) / 2), boxWidth, height });
    box->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin | AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
    addSubview(box);
    m_box = box;
}

void SystemPromptView::answer(const std::string& answer)
{
    // One answer per prompt: a second tap while it goes away does nothing.
    if (m_answered || !m_onAnswer)
        return;
    // Marked before the call, so a tap made during the callback is ignored.
    m_answered = true;
    // A copy keeps the callback alive even if calling it drops this view.
    auto onAnswer = m_onAnswer;
    onAnswer(answer);
}

}
