#include "platform/foundation/Url.h"

#include <algorithm>
#include <glib.h>
#include <memory>

namespace fs = std::filesystem;

namespace platform {

namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// Components keep their escapes, so the parsed URL gives back exactly what it was given.
constexpr GUriFlags parseFlags = G_URI_FLAGS_ENCODED;

}

std::optional<Url> Url::parse(std::string_view input)
{
    // GUri lets blanks and control characters through in places; a URL never holds them unescaped.
    auto hasBlankOrControl = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
    };
    if (hasBlankOrControl(input))
        return std::nullopt;
    auto url = fromText(std::string(input));
    if (!url || hasBlankOrControl(url->m_text))
        return std::nullopt;
    // GUri decodes escapes in the host ("a%2Fb" becomes "a/b"), and its written form can then read as
    // another URL (host "a", path "/b/..."): what the parts say and what the text loads would differ.
    // Only a URL whose text reads back as the same parts is accepted.
    auto again = fromText(url->m_text);
    if (!again || again->m_text != url->m_text || again->m_scheme != url->m_scheme || again->m_host != url->m_host
        || again->m_port != url->m_port || again->m_path != url->m_path || again->m_query != url->m_query
        || again->m_fragment != url->m_fragment || again->m_hasQuery != url->m_hasQuery || again->m_hasFragment != url->m_hasFragment)
        return std::nullopt;
    return url;
}

std::optional<Url> Url::fromText(const std::string& input)
{
    UriPtr uri(g_uri_parse(input.c_str(), parseFlags, nullptr));
    if (!uri)
        return std::nullopt;
    // Removing dot segments can leave a path that starts with "//" and no host ("file:/..//etc"); such
    // a URL has no written form (it would read as a host), so it is not accepted.
    const char* path = g_uri_get_path(uri.get());
    if (!g_uri_get_host(uri.get()) && path && path[0] == '/' && path[1] == '/')
        return std::nullopt;
    gchar* whole = g_uri_to_string(uri.get());
    if (!whole)
        return std::nullopt;
    Url url;
    url.m_text = text(whole);
    g_free(whole);
    url.m_scheme = text(g_uri_get_scheme(uri.get()));
    url.m_host = text(g_uri_get_host(uri.get()));
    url.m_port = g_uri_get_port(uri.get());
    url.m_path = text(g_uri_get_path(uri.get()));
    url.m_hasQuery = g_uri_get_query(uri.get()) != nullptr;
    url.m_query = text(g_uri_get_query(uri.get()));
    url.m_hasFragment = g_uri_get_fragment(uri.get()) != nullptr;
    url.m_fragment = text(g_uri_get_fragment(uri.get()));
    return url;
}

Url Url::fileUrl(const fs::path& path, bool isDirectory)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    std::string escaped = "file://" + percentEscape(absolute.lexically_normal().string(), "/!$&'()*+,;=:@");
    if (isDirectory && escaped.back() != '/')
        escaped.push_back('/');
    // An escaped absolute path always parses.
    return *parse(escaped);
}

std::optional<Url> Url::resolve(std::string_view reference) const
{
    if (reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string owned(reference);
    gchar* resolved = g_uri_resolve_relative(m_text.c_str(), owned.c_str(), parseFlags, nullptr);
    if (!resolved)
        return std::nullopt;
    auto url = parse(resolved);
    g_free(resolved);
    return url;
}

std::string Url::path() const
{
    auto decoded = percentDecode(m_path);
    return decoded ? *decoded : m_path;
}

fs::path Url::filePath() const
{
    if (!isFileUrl() || (!m_host.empty() && m_host != "localhost"))
        return {};
    return fs::path(path());
}

std::string Url::percentEscape(std::string_view input, std::string_view allowed)
{
    // By hand rather than g_uri_escape_bytes, which stops at a NUL byte.
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(input.size());
    for (unsigned char c : input) {
        bool unreserved = g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || (c && allowed.find(static_cast<char>(c)) != std::string_view::npos)) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 15]);
        }
    }
    return result;
}

std::optional<std::string> Url::percentDecode(std::string_view input)
{
    if (input.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string owned(input);
    gchar* decoded = g_uri_unescape_string(owned.c_str(), nullptr);
    if (!decoded)
        return std::nullopt;
    std::string result(decoded);
    g_free(decoded);
    return result;
}

}
