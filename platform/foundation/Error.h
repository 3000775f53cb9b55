#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The domain of errors made from a key-chain or other system status code.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// An error of the system: a domain, a signed code and a description text for people. A plain value,
// safe to copy across threads.
class Error {
public:
    // Without a description, the text is the system's generic one that names the domain and code.
    static Error make(std::string domain, int64_t code, std::string localizedDescription = {});

    const std::string& domain() const { return m_domain; }
    int64_t code() const { return m_code; }
    const std::string& localizedDescription() const { return m_localizedDescription; }
    // The form a log line shows: Error Domain=<domain> Code=<code> "<description>"
    std::string description() const;

    bool operator==(const Error&) const = default;

private:
    Error(std::string domain, int64_t code, std::string localizedDescription);

    std::string m_domain;
    int64_t m_code;
    std::string m_localizedDescription;
};

}
