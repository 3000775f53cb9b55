#pragma once

#include <string_view>

namespace platform {

// The boolean value of a text as the phone's string class reads it: leading blanks and tabs (not line
// breaks), one sign and then leading zeros are skipped; true when the next character is "Y", "y",
// "T", "t" or a digit 1 to 9.
class TextBool {
public:
    static bool value(std::string_view text);
};

}
