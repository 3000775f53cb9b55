// String tables of an application package (`Localizable.strings`): text in UTF-8 or UTF-16, or a
// property list.
#include "platform/foundation/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto table = platform::StringsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (table.ok()) {
        size_t total = 0;
        for (const auto& [key, value] : table.value())
            total += key.size() + value.size();
        (void)total;
    }
    return 0;
}
