/*
 * Stores the URL, cache policy and time-out as given; the main document URL starts absent and the
 * method starts as GET.
 */
#include "platform/webkit/URLRequest.h"

namespace platform {

URLRequest::URLRequest(Url url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : m_url(std::move(url))
    , m_cachePolicy(cachePolicy)
    , m_timeoutInterval(timeoutInterval)
{
}

}
