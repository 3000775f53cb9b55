/*
 * Reads a text's truth value by skipping blanks, one sign and zeros, then testing a single
 * character: " -007" is true, while "+0" and "" are false.
 */
#include "platform/foundation/TextBool.h"

namespace platform {

bool TextBool::value(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}
