/*
 * Parses a picture-sequence path into folder, prefix, digit count and suffix, then rebuilds either
 * one numbered file or a printf pattern from those parts. `fromPath` is the only way to make a
 * sequence, so `fileAt` and `printfPattern` only see names that held exactly one number
 * conversion.
 */
#include "platform/capture/PictureSequence.h"

#include <cctype>

namespace platform {

namespace {

// The length of a number conversion starting at `at` ("%d" or "%0Nd"), or 0.
size_t numberAt(const std::string& name, size_t at)
{
    // `compare` clamps its count at the end of the string, so a '%' in the last position simply
    // fails to match.
    if (name.compare(at, 2, "%d") == 0)
        return 2;
    if (at + 3 < name.size() && name[at + 1] == '0' && name[at + 2] >= '1' && name[at + 2] <= '9' && name[at + 3] == 'd')
        return 4;
    return 0;
}

}

Result<std::optional<PictureSequence>> PictureSequence::fromPath(const std::filesystem::path& path)
{
    using R = Result<std::optional<PictureSequence>>;
    const std::string name = path.filename().string();
    size_t number = std::string::npos;
    size_t length = 0;
    for (size_t at = name.find('%'); at != std::string::npos; at = name.find('%', at + 1)) {
        size_t found = numberAt(name, at);
        if (!found)
            continue;
        // A second conversion anywhere in the name is refused instead of one being picked.
        if (number != std::string::npos)
            return R::failure("holds more than one picture number (\"%03d\") in its file name: " + path.string());
        number = at;
        length = found;
    }
    if (number == std::string::npos)
        return std::optional<PictureSequence>();
    PictureSequence sequence;
    sequence.m_folder = path.parent_path();
    sequence.m_prefix = name.substr(0, number);
    sequence.m_suffix = name.substr(number + length);
    // In "%03d" the digit after '0' gives a width of 3, while "%d" keeps 0, meaning no padding.
    sequence.m_digits = length == 4 ? name[number + 2] - '0' : 0;
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is lowered first, so "FRAME.JPG" passes as JPEG.
    sequence.m_png = extension == ".png";
    if (!sequence.m_png && extension != ".jpg" && extension != ".jpeg")
        return R::failure("names a picture sequence that is not of PNG or JPEG files: " + path.string());
    return std::optional<PictureSequence>(std::move(sequence));
}

std::filesystem::path PictureSequence::fileAt(int index) const
{
    std::string number = std::to_string(index);
    // With a width of 3, 7 becomes "007", and a number already as long or longer, such as 1234, is
    // left whole.
    if (number.size() < static_cast<size_t>(m_digits))
        number.insert(0, m_digits - number.size(), '0');
    return m_folder / (m_prefix + number + m_suffix);
}

std::string PictureSequence::printfPattern() const
{
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c;
            if (c == '%')
                out += '%';
        }
        return out;
    };
    std::string number = m_digits ? "%0" + std::to_string(m_digits) + "d" : "%d";
    // Folder and prefix are joined as a path before escaping. The number conversion itself is
    // added unescaped, so it stays the pattern's only live conversion.
    return escaped((m_folder / m_prefix).string()) + number + escaped(m_suffix);
}

}
