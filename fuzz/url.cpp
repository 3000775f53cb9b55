// Addresses from outside (the page, other applications, the shell configuration): the input is a
// URL, then after the first line break a reference resolved against it. Parsing what was parsed
// gives the same URL, and percent-escaping is undone by decoding.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto lineBreak = input.find('\n');
    std::string_view text = input.substr(0, lineBreak);
    std::string_view reference = lineBreak == std::string_view::npos ? std::string_view() : input.substr(lineBreak + 1);

    if (auto url = platform::Url::parse(text)) {
        auto again = platform::Url::parse(url->absoluteString());
        FUZZ_CHECK(!url->absoluteString().empty(), "a parsed URL has no text");
        FUZZ_CHECK(again && *again == *url && again->host() == url->host() && again->port() == url->port(),
            "the parsed URL parses to another", url->absoluteString());
        (void)url->path();
        (void)url->filePath();
        if (auto resolved = url->resolve(reference))
            (void)resolved->path();
    }

    // Escaping keeps "%" only when told to, so "%" is never among the characters let through here.
    std::string allowed(reference);
    std::erase(allowed, '%');
    auto escaped = platform::Url::percentEscape(input, allowed);
    if (input.find('\0') == std::string_view::npos) {
        auto decoded = platform::Url::percentDecode(escaped);
        FUZZ_CHECK(decoded && *decoded == input, "percent-escaping is not undone by decoding", escaped);
    }
    (void)platform::Url::percentDecode(input);

    // A file URL made of any path without NUL parses and leads back to that path.
    if (!text.empty() && text.front() == '/' && text.find('\0') == std::string_view::npos) {
        std::filesystem::path path(text);
        auto file = platform::Url::fileUrl(path);
        FUZZ_CHECK(file.filePath() == path.lexically_normal(), "a file URL does not lead back to its path", file.absoluteString());
    }
    return 0;
}
