// Base64 text from outside (wrapped keys, PEM bodies, bytes from the page): decoding never fails
// badly, and whatever decodes survives a round trip through the encoder.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Base64.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = platform::Base64::decode(text)) {
        auto again = platform::Base64::decode(platform::Base64::encode(*decoded));
        FUZZ_CHECK(again && *again == *decoded, "decoded bytes do not survive encoding");
    }
    // Any bytes encode to text that decodes to them again.
    auto encoded = platform::Base64::encode(std::span<const uint8_t>(data, size));
    auto back = platform::Base64::decode(encoded);
    FUZZ_CHECK(back && back->size() == size && std::equal(back->begin(), back->end(), data), "encoded bytes do not decode back");
    return 0;
}
