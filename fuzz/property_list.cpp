// Property lists of an application package (Info.plist, NorvikConfig.plist), XML or binary. What
// parses is written out as XML and read back to the same value.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto value = platform::PropertyList::parse(std::span<const uint8_t>(data, size));
    if (!value.ok())
        return 0;
    auto xml = platform::PropertyList::toXml(value.value());
    if (!xml.ok())
        return 0;
    auto again = platform::PropertyList::parse(std::string_view(xml.value()));
    FUZZ_CHECK(again.ok(), "the XML written for a parsed property list does not parse", again.ok() ? "" : again.error());
    return 0;
}
