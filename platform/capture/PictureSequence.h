#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// A numbered sequence of picture files that a file camera loops through, named by a path whose file
// name holds exactly one number, "%d" or "%0Nd" (N from 1 to 9): "frames/%03d.png" names
// frames/000.png, frames/001.png, ... Every other "%", in the folder or the file name, is a plain
// character, so the path is never handed to a formatting function as it is.
class PictureSequence {
public:
    // The sequence `path` names; none when its file name holds no number. A file name with more than
    // one number, or a sequence of files other than PNG or JPEG, is refused with the reason.
    static Result<std::optional<PictureSequence>> fromPath(const std::filesystem::path& path);

    // The file with number `index`.
    std::filesystem::path fileAt(int index) const;
    // The sequence as a printf pattern (for GStreamer's multifilesrc): the number is its only
    // conversion, and every other "%" is doubled.
    std::string printfPattern() const;
    bool isPNG() const { return m_png; }

private:
    PictureSequence() = default;

    std::filesystem::path m_folder;
    std::string m_prefix;
    std::string m_suffix;
    int m_digits { 0 }; // the least number of digits, zero-padded; 0 for "%d"
    bool m_png { true };
};

}
