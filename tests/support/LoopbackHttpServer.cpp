/*
 * Accepts loopback connections on its own thread, reads each request head up to the blank line and
 * passes it to the handler; a returned string is written back and the connection closed, while no
 * answer leaves the socket in m_held until the destructor closes it.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace hybridtest {

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On any failure the constructor returns with m_port still 0 and no thread started, so port()
    // reads 0.
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 16) != 0)
        return;
    socklen_t length = sizeof address;
    // The bound address carries port 0, so the kernel picks a free port; getsockname reads back
    // which one.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (m_socket >= 0) {
        // Shutting the listening socket down makes the blocking accept4 in serve fail, so the
        // thread returns and the join below does not hang.
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    for (int client : m_held)
        close(client);
}

std::string LoopbackHttpServer::path(const std::string& head)
{
    size_t start = head.find(' ');
    size_t end = start == std::string::npos ? std::string::npos : head.find(' ', start + 1);
    // For "GET /a?x=1 HTTP/1.1" this yields "/a?x=1"; a head with fewer than two spaces yields an
    // empty path.
    return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

std::string LoopbackHttpServer::header(const std::string& head, const std::string& name)
{
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        // Matching starts only after a CRLF, so the request line is never read as a header, and
        // the name must end right at a colon.
        if (head.size() > at + name.size() && strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 && head[at + name.size()] == ':') {
            size_t start = head.find_first_not_of(' ', at + name.size() + 1);
            size_t end = head.find("\r\n", start);
            return start == std::string::npos ? std::string() : head.substr(start, end - start);
        }
    }
    return {};
}

std::string LoopbackHttpServer::response(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void LoopbackHttpServer::serve()
{
    for (;;) {
        int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // A connection that brings no request soon is one a client opened ahead or gave up on; it
        // must not keep the requests behind it waiting.
        timeval patience { 2, 0 };
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string head;
        char buffer[4096];
        // Reading stops at the blank line, at end of stream, or when the two-second timeout makes
        // read fail; a partial head still reaches the handler.
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto count = read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            head.append(buffer, static_cast<size_t>(count));
        }
        if (head.empty()) {
            close(client);
            continue;
        }
        auto answer = m_handler(head);
        if (!answer) {
            std::lock_guard lock(m_mutex);
            m_held.push_back(client);
            continue;
        }
        size_t sent = 0;
        while (sent < answer->size()) {
            auto count = write(client, answer->data() + sent, answer->size() - sent);
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
        close(client);
    }
}

}
