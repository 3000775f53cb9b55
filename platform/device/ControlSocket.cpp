/*
 * Serves line-delimited JSON requests on a Unix socket from the GLib main loop. start binds the
 * listener and records it in the file-wide Server. Each accepted connection from the same user
 * becomes a Connection owned by Server::connections; it reads lines, parses them in handle and
 * passes the command to ControlCommands::dispatch with a ControlResponder that writes the answer
 * back. Reads and writes never block: a connection takes its next line only after the previous
 * answer is fully written, and a write that stalls is bounded by a timeout. Asynchronous callbacks
 * hold weak pointers, so a connection that has been destroyed meanwhile is skipped rather than
 * used.
 */
#include "platform/device/ControlSocket.h"

#include "platform/device/ControlCommands.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <chrono>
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

// A client must take each answer within this time, or it is dropped: answers are written without
// blocking, so a client that reads slowly or not at all never holds the main loop.
std::chrono::milliseconds writeTimeout { ControlSocket::DefaultAnswerTimeout };
// A request line longer than this is refused before more of it is read.
size_t maximumRequestLength = ControlSocket::DefaultMaximumRequestLength;

class Connection;

// Exists only between a successful start and stop. connections is keyed by raw pointer so close
// can erase its own entry, and its shared_ptr values are the references that keep each connection
// alive between callbacks.
struct Server {
    GSocketService* service { nullptr };
    gulong incomingHandler { 0 };
    fs::path path;
    std::map<Connection*, std::shared_ptr<Connection>> connections;
};

// Null while no socket is served; incoming and close check it, so callbacks that arrive after stop
// do nothing to a Server.
Server* server = nullptr;

json errorAnswer(const std::string& message)
{
    return { { "ok", false }, { "error", message } };
}

// One client. Requests are read one line at a time; the next line is taken only once the answer to
// the previous one has been written, so answers keep the order of requests.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Takes its own reference on the GLib connection, because the service releases its reference
    // once the incoming handler returns.
    explicit Connection(GSocketConnection* connection)
        : m_connection(G_SOCKET_CONNECTION(g_object_ref(connection)))
        , m_cancellable(g_cancellable_new())
    {
    }

    // Order matters: write sources are removed first, then cancelling ends any outstanding read
    // (whose callback then finds its weak pointer expired), and only then are the stream and
    // objects released.
    ~Connection()
    {
        stopWaitingToWrite();
        g_cancellable_cancel(m_cancellable);
        g_io_stream_close(G_IO_STREAM(m_connection), nullptr, nullptr);
        g_object_unref(m_cancellable);
        g_object_unref(m_connection);
    }

    // Handles the next request already received, or reads on until one is complete. An answer that
    // is written at once leads straight to the next request; the loop (not recursion) takes them in
    // turn, however many one read delivered.
    void readNext()
    {
        // A call made while the loop below is running, as when an answer is written at once, only
        // asks for another pass, which keeps the stack flat.
        if (m_taking) {
            m_takeAgain = true;
            return;
        }
        // Keeps the connection alive for the whole loop, since a handler may close it and drop the
        // map's reference.
        auto keep = shared_from_this();
        m_taking = true;
        do {
            m_takeAgain = false;
            takeRequest();
        } while (m_takeAgain && !m_closed);
        m_taking = false;
    }

    void close()
    {
        m_closed = true;
        if (server)
            server->connections.erase(this); // May destroy this object: nothing may follow.
    }

private:
    // Handles the first non-blank line in m_received; with no complete line, it starts one
    // asynchronous read whose completion calls readNext. For example, with "{...}\r\n \n{"co"
    // buffered, the first line is handled with its "\r" removed; the next pass skips " " and
    // starts a read to complete the partial rest.
    void takeRequest()
    {
        for (;;) {
            size_t end = m_received.find('\n');
            if (end == std::string::npos)
                break;
            // The length counts the line without its newline, so a line of exactly
            // maximumRequestLength bytes is still accepted.
            if (end > maximumRequestLength) {
                refuseLongRequest();
                return;
            }
            std::string request = m_received.substr(0, end);
            m_received.erase(0, end + 1);
            if (!request.empty() && request.back() == '\r')
                request.pop_back();
            // Whitespace-only lines get no answer and do not count as requests.
            if (request.find_first_not_of(" \t") == std::string::npos)
                continue;
            handle(request);
            // Returns without reading more; once this request's answer is written, writeSome
            // resumes with readNext.
            return;
        }
        // No newline yet: a partial line already over the limit is refused without waiting for the
        // rest, which keeps the buffer at most the limit plus one chunk.
        if (m_received.size() > maximumRequestLength) {
            refuseLongRequest();
            return;
        }
        // The read gets its own heap weak pointer, freed in chunkRead, so a connection destroyed
        // before the read completes is never touched.
        auto* self = new std::weak_ptr<Connection>(weak_from_this());
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(m_connection)), m_chunk, sizeof m_chunk, G_PRIORITY_DEFAULT,
            m_cancellable, &Connection::chunkRead, self);
    }

    static void chunkRead(GObject* source, GAsyncResult* result, gpointer data)
    {
        // Takes ownership of the weak pointer given to the read, so it is freed on every path,
        // including when the connection is already gone.
        std::unique_ptr<std::weak_ptr<Connection>> weak(static_cast<std::weak_ptr<Connection>*>(data));
        GError* error = nullptr;
        gssize length = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        g_clear_error(&error);
        auto self = weak->lock();
        if (!self)
            return;
        if (length <= 0) {
            // The end of the stream, or a failed read: either way the client is gone.
            self->close();
            return;
        }
        self->m_received.append(self->m_chunk, static_cast<size_t>(length));
        self->readNext();
    }

    // Drops the buffered bytes and answers with an error. m_closeWhenSent makes writeSome close
    // the connection once that answer is out, so the rest of the oversized line is never read.
    void refuseLongRequest()
    {
        m_received.clear();
        m_received.shrink_to_fit();
        m_closeWhenSent = true;
        send(errorAnswer("request refused: a request line may be at most " + std::to_string(maximumRequestLength) + " bytes long"));
    }

    void handle(const std::string& line)
    {
        // Parses without exceptions: a failed parse yields a discarded value, which is checked
        // next.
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
        // A missing or null "args" means no arguments; a single non-text element rejects the whole
        // request.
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
        // A missing, non-text or relative cwd becomes an empty path, so handlers see either an
        // absolute folder or nothing.
        if (auto found = request.find("cwd"); found != request.end() && found->is_string())
            cwd = found->get<std::string>();
        if (!cwd.is_absolute())
            cwd.clear();

        std::weak_ptr<Connection> weak = weak_from_this();
        // The responder holds only a weak pointer. A handler that answers after the client has
        // left finds nothing to write to, and a responder kept by a handler does not keep the
        // connection open.
        ControlResponder responder(cwd, [weak](const json& answer) {
            if (auto self = weak.lock())
                self->send(answer);
        });
        ControlCommands::dispatch(command->get<std::string>(), args, std::move(responder));
    }

    // As much as the socket takes is written at once, so a short answer (such as the one to "quit")
    // is on its way before the handler that gave it returns; the rest follows as the client reads.
    void send(const json& answer)
    {
        // dump(-1) gives compact JSON with control characters escaped, so the added newline is the
        // only one; invalid UTF-8 is replaced instead of throwing.
        m_outgoing = answer.dump(-1, ' ', false, json::error_handler_t::replace);
        m_outgoing.push_back('\n');
        m_sent = 0;
        writeSome();
    }

    // Writes until the answer is out or the socket would block. When done, it clears any pending
    // wait and then either closes (after a refusal) or takes the next request. A would-block waits
    // for the socket to become writable; any other error closes the connection.
    void writeSome()
    {
        // Keeps the connection alive through close(), which may drop the map's reference in the
        // middle of this method.
        auto keep = shared_from_this();
        auto* output = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(m_connection)));
        while (m_sent < m_outgoing.size()) {
            GError* error = nullptr;
            gssize written = g_pollable_output_stream_write_nonblocking(output, m_outgoing.data() + m_sent, m_outgoing.size() - m_sent,
                m_cancellable, &error);
            if (written < 0) {
                bool wouldBlock = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
                g_clear_error(&error);
                if (wouldBlock)
                    waitToWrite(output);
                else
                    close();
                return;
            }
            // A partial write only advances m_sent, and the loop retries with the remainder.
            m_sent += static_cast<size_t>(written);
        }
        stopWaitingToWrite();
        m_outgoing.clear();
        m_outgoing.shrink_to_fit();
        if (m_closeWhenSent) {
            close();
            return;
        }
        readNext();
    }

    // The deadline is armed once per answer, not once per wait, so a client that reads a few bytes
    // at a time must still take the whole answer within writeTimeout.
    void waitToWrite(GPollableOutputStream* output)
    {
        if (!m_writeDeadline) {
            m_writeDeadline = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(writeTimeout.count()), &Connection::writeTimedOut,
                new std::weak_ptr<Connection>(weak_from_this()), &Connection::deleteWeak);
        }
        // A fresh writable source for each wait, which becameWritable releases when it fires. Each
        // source gets its own weak pointer, freed by deleteWeak when the source is destroyed.
        m_writable = g_pollable_output_stream_create_source(output, m_cancellable);
        // The pollable-source callback takes (GObject*, gpointer), so it is cast through a plain
        // function pointer to the GSourceFunc type that g_source_set_callback expects.
        g_source_set_callback(m_writable, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&Connection::becameWritable)),
            new std::weak_ptr<Connection>(weak_from_this()), &Connection::deleteWeak);
        g_source_attach(m_writable, nullptr);
    }

    // Does nothing when no wait is pending, so the destructor and writeSome both call it
    // unconditionally.
    void stopWaitingToWrite()
    {
        if (m_writable) {
            // destroy detaches the source from the main context; unref then drops this object's
            // own reference to it.
            g_source_destroy(m_writable);
            g_source_unref(m_writable);
            m_writable = nullptr;
        }
        if (m_writeDeadline) {
            g_source_remove(m_writeDeadline);
            m_writeDeadline = 0;
        }
    }

    static gboolean becameWritable(GObject*, gpointer data)
    {
        auto self = static_cast<std::weak_ptr<Connection>*>(data)->lock();
        if (!self)
            return G_SOURCE_REMOVE;
        // This source is done: it is removed when this returns; writeSome makes a new one if needed.
        g_source_unref(self->m_writable);
        self->m_writable = nullptr;
        self->writeSome();
        return G_SOURCE_REMOVE;
    }

    static gboolean writeTimedOut(gpointer data)
    {
        auto self = static_cast<std::weak_ptr<Connection>*>(data)->lock();
        if (!self)
            return G_SOURCE_REMOVE;
        // Cleared before close because returning G_SOURCE_REMOVE already removes this source, and
        // stopWaitingToWrite must not remove it a second time.
        self->m_writeDeadline = 0;
        Log::line("control socket: dropped a client that did not take its answer within " + std::to_string(writeTimeout.count()) + " ms");
        self->close();
        return G_SOURCE_REMOVE;
    }

    // The destroy notify of both sources; it frees the weak pointer each source was given.
    static void deleteWeak(gpointer data) { delete static_cast<std::weak_ptr<Connection>*>(data); }

    GSocketConnection* m_connection;
    GCancellable* m_cancellable;
    char m_chunk[64 * 1024];
    // Bytes received but not yet taken as requests; each chunk from chunkRead is appended here.
    std::string m_received;
    std::string m_outgoing;
    // How much of m_outgoing is already written; writeSome resumes from this offset.
    size_t m_sent { 0 };
    GSource* m_writable { nullptr };
    guint m_writeDeadline { 0 };
    bool m_closeWhenSent { false };
    bool m_closed { false };
    // Set while readNext's loop runs; a nested readNext then sets m_takeAgain instead of
    // recursing.
    bool m_taking { false };
    bool m_takeAgain { false };
};

// Returning TRUE tells the service this connection is handled, so no other handler runs for it,
// including for a refused peer.
gboolean incoming(GSocketService*, GSocketConnection* socketConnection, GObject*, gpointer)
{
    if (!server)
        return FALSE;
    // Owner-only file mode already keeps others out; the peer's user is checked as well, so a socket
    // reached through a copied descriptor or loosened permissions still serves only its owner.
    GError* error = nullptr;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(socketConnection), &error);
    // When the credentials cannot be read, the peer becomes (uid_t)-1, which does not match
    // getuid(), so the connection is refused.
    uid_t peer = credentials ? g_credentials_get_unix_user(credentials, nullptr) : static_cast<uid_t>(-1);
    g_clear_error(&error);
    if (credentials)
        g_object_unref(credentials);
    if (peer != getuid()) {
        Log::line("control socket: refused a connection from user " + std::to_string(peer));
        g_io_stream_close(G_IO_STREAM(socketConnection), nullptr, nullptr);
        return TRUE;
    }
    // The map takes the owning reference; readNext then handles or starts reading the first
    // request.
    auto connection = std::make_shared<Connection>(socketConnection);
    server->connections[connection.get()] = connection;
    connection->readNext();
    return TRUE;
}

// True when a process accepts connections on the socket file at `path`.
bool isServed(const fs::path& path)
{
    // Probes whether a listener is live. A socket file left by an ended process has none, so the
    // connect fails.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // start has already refused paths that do not fit in sun_path, so this copy is never cut
    // short.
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
    // sun_path must also hold the terminating NUL, hence >= rather than >.
    if (path.string().size() >= sizeof(sockaddr_un::sun_path))
        return Status::failure("control socket path " + path.string() + " is too long for a Unix socket (at most "
            + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)");

    struct stat existing {};
    // lstat rather than stat, so a symbolic link at the path counts as a non-socket and is not
    // followed.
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
    // Binding creates the file under the process's umask; chmod narrows it to owner read and
    // write. On failure, the listener and the file are removed so no reachable socket is left
    // behind.
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        std::string message = "cannot make the control socket " + path.string() + " owner-only: " + strerror(errno);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
        ::unlink(path.c_str());
        return Status::failure(message);
    }

    // The Server is recorded before the service starts, so incoming finds it set from the first
    // connection on.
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
    // server is cleared first, so incoming and close, which check it, no longer reach the Server
    // being dismantled.
    Server* stopping = server;
    server = nullptr;
    g_signal_handler_disconnect(stopping->service, stopping->incomingHandler);
    g_socket_service_stop(stopping->service);
    g_socket_listener_close(G_SOCKET_LISTENER(stopping->service));
    g_object_unref(stopping->service);
    // Dropping the owning references destroys each connection, unless a running callback still
    // holds it; that connection goes when the callback returns.
    stopping->connections.clear();
    ::unlink(stopping->path.c_str());
    delete stopping;
}

// The length limit is read on every pass, so it applies at once; the timeout applies only to
// deadlines armed afterwards.
void ControlSocket::setLimits(std::chrono::milliseconds answerTimeout, size_t requestLength)
{
    writeTimeout = answerTimeout;
    maximumRequestLength = requestLength;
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
