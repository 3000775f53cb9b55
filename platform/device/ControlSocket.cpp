#include "platform/device/ControlSocket.h"

#include "platform/device/ControlCommands.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

// An answer larger than the peer reads within this time is dropped with the connection, so a peer
// that stops reading cannot hold the main loop.
constexpr guint writeTimeoutSeconds = 10;

class Connection;

struct Server {
    GSocketService* service { nullptr };
    gulong incomingHandler { 0 };
    fs::path path;
    std::map<Connection*, std::shared_ptr<Connection>> connections;
};

Server* server = nullptr;

json errorAnswer(const std::string& message)
{
    return { { "ok", false }, { "error", message } };
}

// One client. Requests are read one line at a time; the next line is read only once the answer to
// the previous one has been written, so answers keep the order of requests.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(GSocketConnection* connection)
        : m_connection(G_SOCKET_CONNECTION(g_object_ref(connection)))
        , m_input(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))))
        , m_cancellable(g_cancellable_new())
    {
        g_data_input_stream_set_newline_type(m_input, G_DATA_STREAM_NEWLINE_TYPE_LF);
    }

    ~Connection()
    {
        g_cancellable_cancel(m_cancellable);
        g_io_stream_close(G_IO_STREAM(m_connection), nullptr, nullptr);
        g_object_unref(m_input);
        g_object_unref(m_cancellable);
        g_object_unref(m_connection);
    }

    void readNext()
    {
        auto* self = new std::weak_ptr<Connection>(weak_from_this());
        g_data_input_stream_read_line_async(m_input, G_PRIORITY_DEFAULT, m_cancellable, &Connection::lineRead, self);
    }

    void close()
    {
        if (server)
            server->connections.erase(this); // May destroy this object: nothing may follow.
    }

private:
    static void lineRead(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::weak_ptr<Connection>> weak(static_cast<std::weak_ptr<Connection>*>(data));
        GError* error = nullptr;
        gsize length = 0;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
        auto self = weak->lock();
        if (!self) {
            g_free(line);
            g_clear_error(&error);
            return;
        }
        if (!line) {
            // The end of the stream, or a failed read: either way the client is gone.
            g_clear_error(&error);
            self->close();
            return;
        }
        std::string request(line, length);
        g_free(line);
        if (!request.empty() && request.back() == '\r')
            request.pop_back();
        if (request.find_first_not_of(" \t") == std::string::npos) {
            self->readNext();
            return;
        }
        self->handle(request);
    }

    void handle(const std::string& line)
    {
        json request = json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            send(errorAnswer("malformed request: not a JSON object"));
            return;
        }
        auto command = request.find("command");
        if (command == request.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
            send(errorAnswer("malformed request: \"command\" must be a non-empty text"));
            return;
        }
        std::vector<std::string> args;
        if (auto found = request.find("args"); found != request.end() && !found->is_null()) {
            if (!found->is_array()) {
                send(errorAnswer("malformed request: \"args\" must be a list of texts"));
                return;
            }
            for (auto& arg : *found) {
                if (!arg.is_string()) {
                    send(errorAnswer("malformed request: \"args\" must be a list of texts"));
                    return;
                }
                args.push_back(arg.get<std::string>());
            }
        }
        fs::path cwd;
        if (auto found = request.find("cwd"); found != request.end() && found->is_string())
            cwd = found->get<std::string>();
        if (!cwd.is_absolute())
            cwd.clear();

        std::weak_ptr<Connection> weak = weak_from_this();
        ControlResponder responder(cwd, [weak](const json& answer) {
            if (auto self = weak.lock())
                self->send(answer);
        });
        ControlCommands::dispatch(command->get<std::string>(), args, std::move(responder));
    }

    // Written at once rather than queued, so an answer (such as the one to "quit") is on its way before
    // the handler that gave it returns.
    void send(const json& answer)
    {
        std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
        text.push_back('\n');
        GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(m_connection));
        gsize written = 0;
        GError* error = nullptr;
        // Only the write is bounded: a client may stay connected and idle between requests.
        GSocket* socket = g_socket_connection_get_socket(m_connection);
        g_socket_set_timeout(socket, writeTimeoutSeconds);
        bool sent = g_output_stream_write_all(output, text.data(), text.size(), &written, m_cancellable, &error);
        g_socket_set_timeout(socket, 0);
        if (!sent) {
            g_clear_error(&error);
            close();
            return;
        }
        readNext();
    }

    GSocketConnection* m_connection;
    GDataInputStream* m_input;
    GCancellable* m_cancellable;
};

gboolean incoming(GSocketService*, GSocketConnection* socketConnection, GObject*, gpointer)
{
    if (!server)
        return FALSE;
    // Owner-only file mode already keeps others out; the peer's user is checked as well, so a socket
    // reached through a copied descriptor or loosened permissions still serves only its owner.
    GError* error = nullptr;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(socketConnection), &error);
    uid_t peer = credentials ? g_credentials_get_unix_user(credentials, nullptr) : static_cast<uid_t>(-1);
    g_clear_error(&error);
    if (credentials)
        g_object_unref(credentials);
    if (peer != getuid()) {
        Log::line("control socket: refused a connection from user " + std::to_string(peer));
        g_io_stream_close(G_IO_STREAM(socketConnection), nullptr, nullptr);
        return TRUE;
    }
    auto connection = std::make_shared<Connection>(socketConnection);
    server->connections[connection.get()] = connection;
    connection->readNext();
    return TRUE;
}

// True when a process accepts connections on the socket file at `path`.
bool isServed(const fs::path& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bool served = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return served;
}

}

Status ControlSocket::start(const fs::path& path)
{
    if (server)
        return Status::failure("the control socket is already running at " + server->path.string());
    if (path.string().size() >= sizeof(sockaddr_un::sun_path))
        return Status::failure("control socket path " + path.string() + " is too long for a Unix socket (at most "
            + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)");

    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return Status::failure("cannot start the control socket: " + path.string() + " exists and is not a socket");
        if (isServed(path))
            return Status::failure("another application is already serving the device at " + path.string());
        ::unlink(path.c_str());
    }

    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* error = nullptr;
    gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
        G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!added) {
        std::string message = "cannot start the control socket at " + path.string() + ": " + error->message;
        g_error_free(error);
        g_object_unref(service);
        return Status::failure(message);
    }
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        std::string message = "cannot make the control socket " + path.string() + " owner-only: " + strerror(errno);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
        ::unlink(path.c_str());
        return Status::failure(message);
    }

    server = new Server;
    server->service = service;
    server->path = path;
    server->incomingHandler = g_signal_connect(service, "incoming", G_CALLBACK(incoming), nullptr);
    g_socket_service_start(service);
    return Status::success();
}

void ControlSocket::stop()
{
    if (!server)
        return;
    Server* stopping = server;
    server = nullptr;
    g_signal_handler_disconnect(stopping->service, stopping->incomingHandler);
    g_socket_service_stop(stopping->service);
    g_socket_listener_close(G_SOCKET_LISTENER(stopping->service));
    g_object_unref(stopping->service);
    stopping->connections.clear();
    ::unlink(stopping->path.c_str());
    delete stopping;
}

bool ControlSocket::isRunning()
{
    return server != nullptr;
}

fs::path ControlSocket::path()
{
    return server ? server->path : fs::path();
}

}
