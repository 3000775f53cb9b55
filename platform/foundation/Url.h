#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute URL, parsed with GUri. The parts keep their percent-escapes except `path()`, which is
// decoded; `absoluteString()` is the URL as parsed (escapes kept).
class Url {
public:
    // Absent when `text` is not an absolute URL.
    static std::optional<Url> parse(std::string_view text);
    // `file://` URL of an absolute path (a relative one is taken from the current folder). A folder
    // URL ends in "/".
    static Url fileUrl(const std::filesystem::path& path, bool isDirectory = false);

    // Resolves a reference (relative or absolute) against this URL. Absent when it does not parse.
    std::optional<Url> resolve(std::string_view reference) const;

    const std::string& absoluteString() const { return m_text; }
    const std::string& scheme() const { return m_scheme; } // lower case
    const std::string& host() const { return m_host; }
    int port() const { return m_port; } // -1 when absent
    std::string path() const;           // percent-decoded
    const std::string& encodedPath() const { return m_path; }
    const std::string& query() const { return m_query; }       // without "?", empty when absent
    const std::string& fragment() const { return m_fragment; } // without "#", empty when absent
    bool hasQuery() const { return m_hasQuery; }
    bool hasFragment() const { return m_hasFragment; }

    bool isFileUrl() const { return m_scheme == "file"; }
    // The local path of a file URL; empty for other schemes.
    std::filesystem::path filePath() const;

    // Escapes every byte except the unreserved characters of RFC 3986 and those in `allowed`.
    static std::string percentEscape(std::string_view text, std::string_view allowed = {});
    // Absent when an escape is malformed or decodes to a NUL byte.
    static std::optional<std::string> percentDecode(std::string_view text);

    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    Url() = default;
    // The URL GUri reads in `text`, without the check that its written form reads the same.
    static std::optional<Url> fromText(const std::string& text);

    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    int m_port { -1 };
    std::string m_path;
    std::string m_query;
    std::string m_fragment;
    bool m_hasQuery { false };
    bool m_hasFragment { false };
};

}
