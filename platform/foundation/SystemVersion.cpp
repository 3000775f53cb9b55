/*
 * Compares and reads version texts with no locale involved. `parts` splits a text at its dots into
 * numbers, and `compare` walks two such lists, treating missing entries as 0. `leadingNumber` cuts
 * out the leading "digits[.digits]" and reads it with `g_ascii_strtod`.
 */
#include "platform/foundation/SystemVersion.h"

#include <glib.h>
#include <string>
#include <vector>

namespace platform {

namespace {

// The numeric parts of a version text; each part is its leading digits (so "3b2" counts as 3).
std::vector<unsigned long long> parts(std::string_view text)
{
    std::vector<unsigned long long> result;
    size_t pos = 0;
    // Using `<=` lets empty text or a trailing dot still give a final part: "" gives [0] and "1."
    // gives [1, 0].
    while (pos <= text.size()) {
        size_t end = text.find('.', pos);
        if (end == std::string_view::npos)
            end = text.size();
        unsigned long long value = 0;
        for (size_t i = pos; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value > (~0ULL - 9) / 10 ? ~0ULL : value * 10 + static_cast<unsigned>(text[i] - '0');
        result.push_back(value);
        pos = end + 1;
    }
    return result;
}

}

int SystemVersion::compare(std::string_view a, std::string_view b)
{
    auto left = parts(a);
    auto right = parts(b);
    size_t count = std::max(left.size(), right.size());
    // Example: compare("7", "7.0.1") finds 7 = 7, then 0 = 0, then 0 < 1, and answers -1.
    for (size_t i = 0; i < count; ++i) {
        unsigned long long x = i < left.size() ? left[i] : 0;
        unsigned long long y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

double SystemVersion::leadingNumber(std::string_view text)
{
    // Only the leading "digits[.digits]" counts, read without the locale (which might write "10,3").
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
    }
    std::string number(text.substr(start, end - start));
    // Text without leading digits or a dot gives an empty number and answers 0; "." alone also
    // answers 0, while ".5" reads as 0.5.
    if (number.empty() || number == ".")
        return 0;
    return g_ascii_strtod(number.c_str(), nullptr);
}

}
