#include "tests/e2e/app/CachedResourceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace apptest {

CachedResourceServer::CachedResourceServer()
    : CachedResourceServer("application/javascript", "var cachedResource = '" + std::string(64 * 1024, 'x') + "';\n")
{
}

CachedResourceServer::CachedResourceServer(std::string contentType, std::string body)
    : m_contentType(std::move(contentType))
    , m_body(std::move(body))
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0)
        return;
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

CachedResourceServer::~CachedResourceServer()
{
    m_stopping = true;
    if (m_socket >= 0) {
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CachedResourceServer::serve()
{
    const std::string& body = m_body;
    const std::string response = "HTTP/1.1 200 OK\r\n"
                                 "Content-Type: " + m_contentType + "\r\n"
                                 "Cache-Control: public, max-age=86400\r\n"
                                 "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
                                 "Access-Control-Allow-Origin: *\r\n"
                                 "Connection: close\r\n"
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    while (!m_stopping) {
        int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        char buffer[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            auto count = read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<size_t>(count));
        }
        ++m_requests;
        size_t sent = 0;
        while (sent < response.size()) {
            auto count = write(client, response.data() + sent, response.size() - sent);
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
        close(client);
    }
}

}
