#pragma once

#include "platform/foundation/Result.h"

#include <map>
#include <string>
#include <string_view>

namespace platform {

// A string table (`Localizable.strings`): either the text form of `"key" = "value";` lines with
// comments and backslash escapes (UTF-8, or UTF-16 with a byte-order mark), or a property list whose
// top level is a dictionary of strings.
class StringsFile {
public:
    static Result<std::map<std::string, std::string>> parse(std::string_view bytes);
};

}
