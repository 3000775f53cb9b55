#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace browsertest {

namespace {

std::string header(const std::string& request, const std::string& name)
{
    size_t at = 0;
    while ((at = request.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (request.size() > at + name.size() + 1 && strncasecmp(request.c_str() + at, name.c_str(), name.size()) == 0
            && request[at + name.size()] == ':') {
            size_t start = request.find_first_not_of(' ', at + name.size() + 1);
            size_t end = request.find("\r\n", start);
            return request.substr(start, end - start);
        }
    }
    return {};
}

}

LocalHttpServer::LocalHttpServer()
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 16) != 0)
        return;
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    m_stopping = true;
    if (m_socket >= 0) {
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<LocalHttpServer::Request> LocalHttpServer::lastRequest(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->path == path)
            return *it;
    return std::nullopt;
}

void LocalHttpServer::serve()
{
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
        size_t pathStart = request.find(' ');
        size_t pathEnd = pathStart == std::string::npos ? std::string::npos : request.find(' ', pathStart + 1);
        std::string path = pathEnd == std::string::npos ? std::string() : request.substr(pathStart + 1, pathEnd - pathStart - 1);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({ path, header(request, "User-Agent"), header(request, "Cookie") });
        }
        std::string body = "<!DOCTYPE html><html><head><title>served</title></head><body><h1>Served " + path + "</h1></body></html>";
        std::string extra;
        if (path == "/set-cookies")
            extra = "Set-Cookie: stored=1; Max-Age=3600; Path=/\r\nSet-Cookie: session=1; Path=/\r\n";
        std::string response = "HTTP/1.1 " + std::string(path == "/favicon.ico" ? "404 Not Found" : "200 OK") + "\r\n"
            "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra
            + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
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
