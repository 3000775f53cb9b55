/*
 * Builds error values and their log form. Without a description, domain "D" with code 5 reads "The
 * operation couldn’t be completed. (D error 5.)", and its description is Error Domain=D Code=5
 * followed by that text in quotes.
 */
#include "platform/foundation/Error.h"

namespace platform {

Error::Error(std::string domain, int64_t code, std::string localizedDescription)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_localizedDescription(std::move(localizedDescription))
{
}

Error Error::make(std::string domain, int64_t code, std::string localizedDescription)
{
    if (localizedDescription.empty())
        localizedDescription = "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
    return Error(std::move(domain), code, std::move(localizedDescription));
}

std::string Error::description() const
{
    return "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + m_localizedDescription + "\"";
}

}
