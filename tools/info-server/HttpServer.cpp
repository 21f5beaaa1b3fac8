#include "HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace infosrv {

// Takes ownership of `fd` and closes the one held before. The old one is closed first, so `fd`
// must not be the descriptor already held; a negative value leaves the object empty.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // A status outside the list gets a phrase by its class: 299 gives "OK", 418 "Client Error"
        // and 599 "Server Error".
        return status < 400 ? "OK" : status < 500 ? "Client Error" : "Server Error";
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// The seconds go through a double duration, so fractions such as 0.5 survive; the cast is needed
// because a floating duration does not convert to the clock's integer ticks by itself.
Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool isTchar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // strchr also finds the terminating zero of the list, so a NUL byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs only, so a stray CR or LF stays in for the caller to reject. The result
// points into the caller's text and lives no longer than it.
std::string_view trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// Whether a comma-separated header value lists `token` (letter case ignored).
bool listsToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        // Without a comma the find gives npos and substr takes the whole rest. "keep-alive, Close"
        // is thus tested as "keep-alive" and then "Close".
        std::string_view part = trim(value.substr(0, comma));
        // Only the listed part is lowered, so `token` has to be passed in lower case.
        if (lower(part) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// A refusal found while reading a request: the status to answer with, and why (for the log).
struct Refusal {
    int status;
    const char* why;
};

// The result of reading a chunked body from the bytes received so far.
struct ChunkedResult {
    // NeedMore is the default, so each early return of an untouched result means "call again with
    // more bytes".
    enum Kind { NeedMore, Done, Bad } kind = NeedMore;
    // Set only with Done: the raw bytes used, with chunk lines, trailers and the last empty line,
    // which is more than body.size().
    std::size_t consumed = 0;
    std::string body;
    Refusal refusal{400, ""};
};

// Decodes a chunked body at the start of `data`. The whole body is at most `maxBody`
// decoded bytes; chunk lines and trailers are bounded too, so neither a flood of tiny
// chunks nor endless trailers can grow what is kept.
ChunkedResult decodeChunked(std::string_view data, std::size_t maxBody, std::size_t maxTrailer) {
    ChunkedResult r;
    // Each call starts again at the first chunk, and nothing is kept between calls. For
    // "5\r\nhello\r\n0\r\n\r\n" pos goes 0, 3, 10, 13, 15: the text is taken from 3 to 8, the zero
    // chunk is read at 10, and consumed ends as 15.
    std::size_t pos = 0;
    constexpr std::size_t kMaxChunkLine = 1024;
    while (true) {
        std::size_t eol = data.find("\r\n", pos);
        if (eol == std::string_view::npos) {
            // A line still without its end is measured by what has arrived of it, so a client
            // cannot make the buffer grow by never sending the CRLF.
            if (data.size() - pos > kMaxChunkLine)
                r = {ChunkedResult::Bad, 0, {}, {400, "chunk line too long"}};
            return r;
        }
        if (eol - pos > kMaxChunkLine)
            return {ChunkedResult::Bad, 0, {}, {400, "chunk line too long"}};
        std::string_view line = data.substr(pos, eol - pos);
        // Anything after a semicolon is a chunk extension and is ignored; without one the whole
        // line is the size.
        std::string_view sizeText = trim(line.substr(0, line.find(';')));
        // Eight hex digits give at most 4294967295, so the sum below cannot overflow a 32-bit
        // size.
        if (sizeText.empty() || sizeText.size() > 8)
            return {ChunkedResult::Bad, 0, {}, {400, "bad chunk size"}};
        std::size_t size = 0;
        for (char c : sizeText) {
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
            if (v < 0) return {ChunkedResult::Bad, 0, {}, {400, "bad chunk size"}};
            // "1a" is read as 1, then 1 * 16 + 10 = 26.
            size = size * 16 + static_cast<std::size_t>(v);
        }
        // The announced size counts before its bytes arrive, so an oversized chunk is refused at
        // its size line instead of being buffered first.
        if (r.body.size() + size > maxBody)
            return {ChunkedResult::Bad, 0, {}, {413, "chunked body too large"}};
        pos = eol + 2;
        if (size == 0) {
            // Trailers, up to an empty line; read and dropped.
            std::size_t start = pos;
            while (true) {
                std::size_t end = data.find("\r\n", pos);
                if (end == std::string_view::npos) {
                    if (data.size() - start > maxTrailer)
                        return {ChunkedResult::Bad, 0, {}, {431, "trailers too large"}};
                    return r;
                }
                if (end - start > maxTrailer)
                    return {ChunkedResult::Bad, 0, {}, {431, "trailers too large"}};
                // A CRLF right at pos means a line of no length, which ends the trailers and with
                // them the body.
                bool empty = end == pos;
                pos = end + 2;
                if (empty) {
                    r.kind = ChunkedResult::Done;
                    r.consumed = pos;
                    return r;
                }
            }
        }
        // A chunk is taken only when its data and the CRLF after it are all there. The partial
        // body in `r` is dropped by the caller, which decodes again from the start.
        if (data.size() < pos + size + 2) return r;
        r.body.append(data.substr(pos, size));
        if (data.substr(pos + size, 2) != "\r\n")
            return {ChunkedResult::Bad, 0, {}, {400, "chunk not ended by CRLF"}};
        pos += size + 2;
    }
}

struct Connection {
    // Idle waits for a first byte, Head for the end of the headers, Body for the rest of the body.
    // Delayed holds a finished answer until its time, Writing sends it, and Lingering drops input
    // before the close. A connection that stays open goes from Writing back to Idle.
    enum class State { Idle, Head, Body, Delayed, Writing, Lingering };

    UniqueFd fd;
    SSL* ssl = nullptr;
    std::string peer;
    int peerPort = 0;
    State state = State::Idle;
    Clock::time_point deadline;
    Clock::time_point idleSince; // Idle, Lingering: since when it waits
    std::uint32_t interest = 0;  // what epoll waits for now
    std::uint32_t tlsWants = 0;  // what TLS asked for in the last call, 0 when nothing
    bool peerClosed = false;
    // Answers sent in full on this connection; dispatch() compares it with the request limit.
    int served = 0;

    std::string in;          // bytes received and not yet used
    std::size_t headEnd = 0; // Body: where the body starts in `in`
    httplib::Request req;    // Body: the request whose body is awaited
    bool chunked = false;
    std::size_t contentLength = 0;

    std::string out; // the answer's bytes not yet sent
    std::size_t outPos = 0;
    std::shared_ptr<const std::string> body; // a shared body, after `out`
    std::size_t bodyPos = 0;
    UniqueFd file; // the rest of a file body
    off_t fileOffset = 0;
    off_t fileLeft = 0;
    off_t fileSize = 0; // the file as it was opened
    long long fileModifiedNs = 0;
    bool closeAfter = false;
    std::size_t lingered = 0;

    ~Connection() {
        if (ssl) SSL_free(ssl);
    }
};

} // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    Handler handler;
    std::function<void(const std::string&)>* refusalLog = nullptr;
    SSL_CTX* tlsContext = nullptr;
    UniqueFd listener;
    UniqueFd epoll;
    UniqueFd wake;
    std::atomic<bool> stopping{false};
    // Out of descriptors: the listener is left out of the wait until one is freed (a
    // connection or a file closed) or, for a shortage beyond this process, a moment passes.
    bool acceptPaused = false;
    Clock::time_point acceptRetry;
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::vector<int> ready; // connections to read again although epoll may not say so

    ~Impl() {
        connections.clear();
        if (tlsContext) SSL_CTX_free(tlsContext);
    }

    void refuseLog(const Connection& c, const Refusal& r) {
        // Both the pointer and the function behind it are tested, because calling an empty
        // std::function throws.
        if (refusalLog && *refusalLog)
            (*refusalLog)(std::string("refused ") + std::to_string(r.status) + " from " + c.peer +
                          ": " + r.why);
    }

    // Each change of a registered connection's events has to go through here: the cached value
    // saves a system call when nothing changes, and a change made elsewhere would leave it wrong.
    // Even with `events` 0, epoll still reports errors and hang-ups.
    void setInterest(Connection& c, std::uint32_t events) {
        if (c.interest == events) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.fd.get();
        epoll_ctl(epoll.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
        c.interest = events;
    }

    void close(Connection& c) {
        delayed.erase(c.fd.get());
        epoll_ctl(epoll.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        connections.erase(c.fd.get());
        resumeAccepting();
    }

    void pauseAccepting() {
        if (acceptPaused) return;
        epoll_event ev{};
        ev.data.fd = listener.get();
        epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &ev);
        acceptPaused = true;
        acceptRetry = after(0.25);
        if (refusalLog && *refusalLog)
            (*refusalLog)("out of file descriptors: new connections wait until one is free");
    }

    void resumeAccepting() {
        if (!acceptPaused) return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listener.get();
        epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &ev);
        acceptPaused = false;
    }

    // A TLS read or write that moved no bytes: -1 when it waits for the socket (tlsWants says
    // which way), 0 when the peer closed the session, -2 when the connection is broken.
    static ssize_t tlsOutcome(Connection& c, int n) {
        // SSL_get_error also looks at the thread's error queue, which is why both callers clear
        // that queue right before their TLS call.
        switch (SSL_get_error(c.ssl, n)) {
        case SSL_ERROR_WANT_READ:
            // The wanted direction need not match the call: a read may have to send handshake
            // bytes first. Callers therefore wait for tlsWants when it is set and for their own
            // direction otherwise.
            c.tlsWants = EPOLLIN;
            return -1;
        case SSL_ERROR_WANT_WRITE:
            c.tlsWants = EPOLLOUT;
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            return -2;
        }
    }

    // Receives what is there without blocking. >0 bytes, 0 end of stream, -1 nothing now,
    // -2 a broken connection.
    ssize_t receive(Connection& c, char* buf, std::size_t size) {
        c.tlsWants = 0;
        if (!c.ssl) {
            ssize_t n = ::recv(c.fd.get(), buf, size, 0);
            if (n >= 0) return n;
            // An interrupted call counts as "nothing now". The epoll registration is
            // level-triggered, so data that is still waiting is reported again.
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : -2;
        }
        ERR_clear_error();
        int n = SSL_read(c.ssl, buf, static_cast<int>(size));
        return n > 0 ? n : tlsOutcome(c, n);
    }

    // Gives the number of bytes taken, which may be fewer than `size`, or -1 and -2 with the same
    // meaning as in receive().
    ssize_t sendBytes(Connection& c, const char* data, std::size_t size) {
        c.tlsWants = 0;
        if (!c.ssl) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would
            // by default end the whole process.
            ssize_t n = ::send(c.fd.get(), data, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : -2;
        }
        ERR_clear_error();
        // The cap of 1 MiB keeps the length within an int; write() loops to send the rest.
        int n = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n > 0) return n;
        // A session the peer has closed takes no more bytes: broken, for a write.
        ssize_t outcome = tlsOutcome(c, n);
        return outcome == 0 ? -2 : outcome;
    }

    void accept() {
        // A bounded batch per wake, so a flood of new clients never starves the others.
        bool acceptedAny = false;
        bool evicted = false;
        for (int batch = 0; batch < 256; ++batch) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // (Linux takes the descriptor before it looks at the queue: a full table
                // fails every accept, waiting client or not, and wakes nothing when it frees.)
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // No descriptor for the client: the connection idle the longest makes room
                    // (once, and only when the wake said a client waits: after one was taken
                    // the queue may be empty); otherwise new clients wait in the listen queue
                    // while the loop goes on serving the connections it has, until one of
                    // them frees a descriptor.
                    if (!acceptedAny && !evicted && evictIdle()) {
                        evicted = true;
                        continue;
                    }
                    pauseAccepting();
                }
                return; // EAGAIN: nothing more waiting; other errors: try at the next wake
            }
            acceptedAny = true;
            // At the limit a waiting connection makes room: the one idle the longest (an idle
            // client is cheap to turn away, it asks again on a new connection); only when
            // every connection is busy is the new one refused.
            if (connections.size() >= limits.maxConnections) evictIdle();
            if (connections.size() >= limits.maxConnections) {
                static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                           "0\r\nConnection: close\r\n\r\n";
                [[maybe_unused]] ssize_t n = ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd.reset(fd);
            char host[INET6_ADDRSTRLEN] = "";
            if (addr.ss_family == AF_INET) {
                auto* a = reinterpret_cast<sockaddr_in*>(&addr);
                inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
                c->peerPort = ntohs(a->sin_port);
            } else if (addr.ss_family == AF_INET6) {
                auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
                inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
                c->peerPort = ntohs(a->sin6_port);
            }
            c->peer = host;
            if (tlsContext) {
                c->ssl = SSL_new(tlsContext);
                if (!c->ssl) continue; // c closes the socket
                SSL_set_fd(c->ssl, fd);
                SSL_set_accept_state(c->ssl);
                SSL_set_mode(c->ssl,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            }
            c->state = Connection::State::Idle;
            c->idleSince = Clock::now();
            // A new connection must bring its request within the header deadline: a TLS
            // handshake or a first byte that never comes counts against it.
            c->deadline = after(std::min(limits.idleSeconds, limits.headerSeconds));
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
            c->interest = EPOLLIN;
            connections.emplace(fd, std::move(c));
        }
    }

    bool evictIdle() {
        Connection* oldest = nullptr;
        for (auto& [fd, c] : connections) {
            if (c->state != Connection::State::Idle && c->state != Connection::State::Lingering)
                continue;
            if (!oldest || c->idleSince < oldest->idleSince) oldest = c.get();
        }
        if (oldest) close(*oldest);
        return oldest != nullptr;
    }

    // Answers a refusal and closes the connection once it has gone out.
    void refuse(Connection& c, const Refusal& r) {
        refuseLog(c, r);
        httplib::Response res;
        res.status = r.status;
        res.set_content(std::string(reasonPhrase(r.status)) + "\n", "text/plain; charset=UTF-8");
        // After a refusal it is not known where the next request would begin, so the buffered
        // bytes are dropped instead of being read as one.
        c.in.clear();
        startAnswer(c, res, nullptr, false, true);
    }

    // Turns a response into bytes on the connection and starts sending them.
    void startAnswer(Connection& c, const httplib::Response& res, ResponseExtras* extras, bool head,
                     bool close) {
        c.closeAfter = close || stopping;
        const bool noBody = res.status == 304 || res.status == 204 || res.status < 200;
        std::size_t length = extras && extras->file   ? static_cast<std::size_t>(extras->fileLength)
                             : extras && extras->body ? extras->body->size()
                                                      : res.body.size();
        std::string out =
            "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
        for (const auto& [name, value] : res.headers) {
            std::string n = lower(name);
            if (n == "content-length" || n == "connection" || n == "transfer-encoding") continue;
            // A handler's header never splits the answer.
            if (value.find_first_of("\r\n") != std::string::npos) continue;
            out += name + ": " + value + "\r\n";
        }
        if (!noBody) out += "Content-Length: " + std::to_string(length) + "\r\n";
        if (c.closeAfter) out += "Connection: close\r\n";
        out += "\r\n";
        if (!noBody && !head) {
            if (extras && extras->file) {
                c.file = std::move(extras->file);
                c.fileOffset = extras->fileOffset;
                c.fileLeft = extras->fileLength;
                c.fileSize = extras->fileSize;
                c.fileModifiedNs = extras->fileModifiedNs;
                // A handler that did not say what the file was: as it is now, then.
                struct stat st {};
                if (extras->fileModifiedNs == 0 && ::fstat(c.file.get(), &st) == 0) {
                    c.fileSize = st.st_size;
                    c.fileModifiedNs = modifiedNs(st);
                }
            } else if (extras && extras->body) {
                // Shared, never copied: a large answer costs its memory once, not per client.
                c.body = extras->body;
                c.bodyPos = 0;
            } else {
                out += res.body;
            }
        }
        c.out = std::move(out);
        c.outPos = 0;
        c.state = Connection::State::Writing;
        c.deadline = after(limits.writeStallSeconds);
        write(c);
    }

    // Sends what the socket takes now; moves on once the answer is out.
    void write(Connection& c) {
        while (true) {
            if (c.outPos < c.out.size()) {
                ssize_t n = sendBytes(c, c.out.data() + c.outPos, c.out.size() - c.outPos);
                if (n == -2) return close(c);
                if (n == -1) return setInterest(c, c.tlsWants ? c.tlsWants : EPOLLOUT);
                c.outPos += static_cast<std::size_t>(n);
                c.deadline = after(limits.writeStallSeconds);
                continue;
            }
            if (c.body && c.bodyPos < c.body->size()) {
                ssize_t n = sendBytes(c, c.body->data() + c.bodyPos, c.body->size() - c.bodyPos);
                if (n == -2) return close(c);
                if (n == -1) return setInterest(c, c.tlsWants ? c.tlsWants : EPOLLOUT);
                c.bodyPos += static_cast<std::size_t>(n);
                c.deadline = after(limits.writeStallSeconds);
                continue;
            }
            if (c.fileLeft > 0) {
                // The last byte is held back until the file is seen unchanged since it was
                // opened: a file that grew, shrank or was rewritten meanwhile (a deploy copying
                // it in place) would otherwise go out as a whole-looking answer of bytes that
                // never were one file. Cut off, the client sees a broken transfer and asks again.
                if (c.fileLeft == 1 && fileChanged(c)) return close(c);
                const off_t piece = std::min<off_t>(c.fileLeft > 1 ? c.fileLeft - 1 : 1, 1 << 20);
                if (!c.ssl) {
                    off_t offset = c.fileOffset;
                    ssize_t n = ::sendfile(c.fd.get(), c.file.get(), &offset,
                                           static_cast<std::size_t>(piece));
                    if (n < 0) {
                        if (errno == EAGAIN || errno == EINTR) return setInterest(c, EPOLLOUT);
                        return close(c);
                    }
                    if (n == 0) return close(c); // the file shrank under us: the length was a lie
                    c.fileOffset = offset;
                    c.fileLeft -= n;
                    c.deadline = after(limits.writeStallSeconds);
                    continue;
                }
                // Over TLS the file goes through a buffer of bounded size.
                c.out.resize(static_cast<std::size_t>(std::min<off_t>(piece, 64 * 1024)));
                ssize_t n = ::pread(c.file.get(), c.out.data(), c.out.size(), c.fileOffset);
                if (n <= 0) return close(c);
                c.out.resize(static_cast<std::size_t>(n));
                c.outPos = 0;
                c.fileOffset += n;
                c.fileLeft -= n;
                continue;
            }
            break;
        }
        if (c.file) {
            c.file.reset();
            resumeAccepting(); // a descriptor is free again
        }
        c.body.reset();
        c.out.clear();
        c.outPos = 0;
        if (c.closeAfter) return linger(c);
        ++c.served;
        c.state = Connection::State::Idle;
        c.idleSince = Clock::now();
        c.deadline = after(limits.idleSeconds);
        setInterest(c, EPOLLIN);
        // Requests that came in the same packets as the last one are answered next, in order
        // (from the loop, so a long pipeline never deepens the stack).
        ready.push_back(c.fd.get());
    }

    static long long modifiedNs(const struct stat& st) {
        return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
               static_cast<long long>(st.st_mtim.tv_nsec);
    }

    static bool fileChanged(const Connection& c) {
        struct stat st {};
        if (::fstat(c.file.get(), &st) != 0) return true;
        return st.st_size != c.fileSize || modifiedNs(st) != c.fileModifiedNs;
    }

    // After an answer that ends the connection: stop sending, and read (and drop) what the
    // client still sends for a moment, so that it sees the answer rather than a reset.
    void linger(Connection& c) {
        c.state = Connection::State::Lingering;
        c.idleSince = Clock::now();
        c.deadline = after(std::min(2.0, limits.idleSeconds));
        c.lingered = 0;
        if (c.ssl) {
            SSL_shutdown(c.ssl);
        } else {
            ::shutdown(c.fd.get(), SHUT_WR);
        }
        setInterest(c, EPOLLIN);
        drain(c);
    }

    void drain(Connection& c) {
        char buf[16 * 1024];
        while (true) {
            ssize_t n = receive(c, buf, sizeof buf);
            if (n == -1) return;
            // Covers both the end of the stream and a broken connection.
            if (n <= 0) return close(c);
            c.lingered += static_cast<std::size_t>(n);
            // Bounds by amount what the deadline bounds by time: past 4 MiB a client that keeps
            // sending is cut off.
            if (c.lingered > 4 * 1024 * 1024) return close(c);
        }
    }

    // Reads what has arrived and answers every request that is complete.
    void readable(Connection& c) {
        if (c.state == Connection::State::Lingering) return drain(c);
        // The most that is ever buffered for a connection: the largest headers and body, and 64
        // KiB for the chunk lines that a chunked body adds.
        const std::size_t cap = limits.maxHeaderBytes + limits.maxBodyBytes + 64 * 1024;
        char buf[16 * 1024];
        while (c.in.size() < cap && !c.peerClosed) {
            ssize_t n = receive(c, buf, std::min(sizeof buf, cap - c.in.size()));
            if (n == -1) break;
            if (n <= 0) {
                // A broken connection is treated like an end of stream: requests already complete
                // in the buffer are still answered, and process() closes on an incomplete one.
                c.peerClosed = true;
                break;
            }
            if (c.state == Connection::State::Idle) {
                c.state = Connection::State::Head;
                // Set once, at the first byte of a request. Later bytes do not move it, so a
                // client that trickles its headers still runs out of time.
                c.deadline = after(limits.headerSeconds);
            }
            c.in.append(buf, static_cast<std::size_t>(n));
        }
        // No request byte has come. Over TLS this is also the middle of a handshake, hence the
        // wait for whichever direction it asked for.
        if (c.state == Connection::State::Idle && c.in.empty()) {
            if (c.peerClosed) return close(c);
            setInterest(c, c.tlsWants ? c.tlsWants : EPOLLIN);
            return;
        }
        // Still Idle with bytes in the buffer: a pipelined request left over from the last read.
        // It gets a header deadline of its own.
        if (c.state == Connection::State::Idle) {
            c.state = Connection::State::Head;
            c.deadline = after(limits.headerSeconds);
        }
        process(c);
    }

    // Parses the buffered bytes; answers one complete request (the next waits for it).
    void process(Connection& c) {
        if (c.state == Connection::State::Head) {
            // Empty lines before a request line are allowed (and skipped).
            std::size_t skip = 0;
            while (c.in.compare(skip, 2, "\r\n") == 0)
                skip += 2;
            if (skip) c.in.erase(0, skip);
            std::size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos || end + 4 > limits.maxHeaderBytes) {
                if (c.in.size() > limits.maxHeaderBytes || end != std::string::npos)
                    return refuse(c, {431, "headers too large"});
                if (c.peerClosed) return close(c);
                if (c.in.empty()) {
                    c.state = Connection::State::Idle;
                    c.idleSince = Clock::now();
                    c.deadline = after(limits.idleSeconds);
                }
                setInterest(c, c.tlsWants ? c.tlsWants : EPOLLIN);
                return;
            }
            httplib::Request req;
            if (auto refusal = parseHead(std::string_view(c.in).substr(0, end), c, req))
                return refuse(c, *refusal);
            c.headEnd = end + 4;
            c.req = std::move(req);
            c.state = Connection::State::Body;
            c.deadline = after(limits.bodySeconds);
            if (c.req.get_header_value("Expect") == "100-continue" &&
                (c.chunked || c.contentLength > 0) && c.in.size() == c.headEnd && !c.ssl) {
                static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] ssize_t n =
                    ::send(c.fd.get(), cont, sizeof cont - 1, MSG_NOSIGNAL);
            }
        }
        if (c.state != Connection::State::Body) return;
        std::string_view rest = std::string_view(c.in).substr(c.headEnd);
        std::size_t consumed = 0;
        if (c.chunked) {
            ChunkedResult r = decodeChunked(rest, limits.maxBodyBytes, limits.maxHeaderBytes);
            if (r.kind == ChunkedResult::Bad) return refuse(c, r.refusal);
            if (r.kind == ChunkedResult::NeedMore) {
                if (c.peerClosed) return close(c);
                if (c.in.size() >= limits.maxHeaderBytes + limits.maxBodyBytes + 64 * 1024)
                    return refuse(c, {413, "chunked body too large"});
                return setInterest(c, c.tlsWants ? c.tlsWants : EPOLLIN);
            }
            c.req.body = std::move(r.body);
            consumed = r.consumed;
        } else {
            if (rest.size() < c.contentLength) {
                if (c.peerClosed) return close(c);
                return setInterest(c, c.tlsWants ? c.tlsWants : EPOLLIN);
            }
            c.req.body.assign(rest.substr(0, c.contentLength));
            consumed = c.contentLength;
        }
        c.in.erase(0, c.headEnd + consumed);
        c.headEnd = 0;
        dispatch(c);
    }

    // Reads the request line and headers; a refusal when they are not well formed.
    std::optional<Refusal> parseHead(std::string_view head, Connection& c, httplib::Request& req) {
        std::size_t eol = head.find("\r\n");
        std::string_view line = head.substr(0, eol);
        std::size_t sp1 = line.find(' ');
        std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        // Exactly two spaces are accepted. In "GET /a?b=1 HTTP/1.1" they stand at 3 and 10, so the
        // target is the 6 characters from 4 on.
        if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
            return Refusal{400, "bad request line"};
        std::string_view method = line.substr(0, sp1);
        std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string_view version = line.substr(sp2 + 1);
        if (method.empty() || method.size() > 20 ||
            !std::all_of(method.begin(), method.end(), isTchar))
            return Refusal{400, "bad method"};
        if (target.empty()) return Refusal{400, "empty target"};
        if (target.size() > 8192) return Refusal{414, "target too long"};
        for (char ch : target) {
            auto u = static_cast<unsigned char>(ch);
            if (u <= 0x20 || u == 0x7f) return Refusal{400, "control character in the target"};
        }
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            // A version that merely is not spoken here gets 505; a line whose last word is no HTTP
            // version at all is malformed and gets 400.
            if (version.substr(0, 5) == "HTTP/") return Refusal{505, "HTTP version"};
            return Refusal{400, "bad request line"};
        }
        req.method = std::string(method);
        req.target = std::string(target);
        req.version = std::string(version);
        std::string_view pathPart = target.substr(0, target.find('?'));
        // The query is cut off before decoding, so an encoded question mark (%3F) stays part of
        // the path. The `false` keeps a plus sign in the path as it is.
        req.path = httplib::detail::decode_url(std::string(pathPart), false);
        if (std::size_t q = target.find('?'); q != std::string_view::npos)
            httplib::detail::parse_query_text(std::string(target.substr(q + 1)), req.params);

        std::size_t count = 0;
        std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            if (end == std::string_view::npos) end = head.size();
            std::string_view h = head.substr(pos, end - pos);
            // After the last header this lies past the end of the text, which ends the loop.
            pos = end + 2;
            if (++count > limits.maxHeaderCount) return Refusal{431, "too many headers"};
            if (h.empty() || h.front() == ' ' || h.front() == '\t')
                return Refusal{400, "folded header line"};
            std::size_t colon = h.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return Refusal{400, "header without a name"};
            std::string_view name = h.substr(0, colon);
            // A space is not a token character, so "Name : value" is refused as well.
            if (!std::all_of(name.begin(), name.end(), isTchar))
                return Refusal{400, "bad header name"};
            std::string_view value = trim(h.substr(colon + 1));
            for (char ch : value) {
                auto u = static_cast<unsigned char>(ch);
                if ((u < 0x20 && ch != '\t') || u == 0x7f)
                    return Refusal{400, "control character in a header"};
            }
            // The headers are a multimap, so repeated ones all stay and the counts below can see
            // them.
            req.headers.emplace(std::string(name), std::string(value));
        }

        if (req.version == "HTTP/1.1" && req.get_header_value_count("Host") != 1)
            return Refusal{400, "no single Host header"};
        if (req.get_header_value_count("Host") > 1) return Refusal{400, "two Host headers"};
        // Framing: exactly one way to tell where the body ends, or the request is refused;
        // a proxy in front could otherwise read another request out of the same bytes.
        std::size_t lengths = req.get_header_value_count("Content-Length");
        std::size_t codings = req.get_header_value_count("Transfer-Encoding");
        // The connection is used for many requests; without this reset the framing of the last one
        // would carry over to a request without a body.
        c.chunked = false;
        c.contentLength = 0;
        if (lengths > 1) return Refusal{400, "two Content-Length headers"};
        if (codings > 1) return Refusal{400, "two Transfer-Encoding headers"};
        if (lengths && codings) return Refusal{400, "Content-Length beside Transfer-Encoding"};
        if (codings) {
            if (req.version != "HTTP/1.1") return Refusal{400, "Transfer-Encoding in HTTP/1.0"};
            if (lower(req.get_header_value("Transfer-Encoding")) != "chunked")
                return Refusal{501, "a transfer coding other than chunked"};
            c.chunked = true;
        }
        if (lengths) {
            std::string text = req.get_header_value("Content-Length");
            // At most 18 digits always fit in 64 bits, so stoull cannot throw. Signs and spaces
            // are refused by the digit test.
            if (text.empty() || text.size() > 18 ||
                !std::all_of(text.begin(), text.end(),
                             [](char ch) { return ch >= '0' && ch <= '9'; }))
                return Refusal{400, "bad Content-Length"};
            c.contentLength = std::stoull(text);
            if (c.contentLength > limits.maxBodyBytes) return Refusal{413, "body too large"};
        }
        req.remote_addr = c.peer;
        req.remote_port = c.peerPort;
        return std::nullopt;
    }

    void dispatch(Connection& c) {
        httplib::Request req = std::move(c.req);
        c.req = httplib::Request();
        httplib::Response res;
        res.status = 200;
        ResponseExtras extras;
        handler(req, res, extras);
        const bool head = req.method == "HEAD";
        // A client that has closed its sending side (as `nc -N` does after its requests) still
        // gets every answer it asked for: the connection ends once no whole request is left.
        bool close = req.version == "HTTP/1.0" ||
                     listsToken(req.get_header_value("Connection"), "close") ||
                     c.served + 1 >= limits.maxRequestsPerConnection;
        if (extras.delaySeconds > 0.0) {
            // The answer waits on a timer; the connection reads nothing meanwhile.
            c.state = Connection::State::Delayed;
            c.deadline = after(extras.delaySeconds);
            auto pending = std::make_shared<Pending>();
            pending->res = std::move(res);
            pending->extras = std::move(extras);
            pending->head = head;
            pending->close = close;
            delayed[c.fd.get()] = std::move(pending);
            setInterest(c, 0);
            return;
        }
        startAnswer(c, res, &extras, head, close);
    }

    struct Pending {
        httplib::Response res;
        ResponseExtras extras;
        bool head = false;
        bool close = false;
    };
    // An entry belongs to a connection in the Delayed state with the same descriptor, and is
    // erased when it is sent or the connection closes.
    std::unordered_map<int, std::shared_ptr<Pending>> delayed;

    void event(int fd, std::uint32_t events) {
        // Looked up by number, because an earlier event of the same batch may have closed the
        // connection.
        auto found = connections.find(fd);
        if (found == connections.end()) return;
        Connection& c = *found->second;
        if (events & EPOLLERR) return dropConnection(c);
        switch (c.state) {
        case Connection::State::Writing:
            // EPOLLIN counts as well, since a TLS write may be waiting for bytes from the client.
            if (events & (EPOLLOUT | EPOLLIN | EPOLLHUP)) write(c);
            break;
        case Connection::State::Delayed:
            if (events & EPOLLHUP) dropConnection(c);
            break;
        default:
            // Serves Idle, Head, Body and Lingering. EPOLLOUT is accepted because a TLS read may
            // first have to send.
            if (events & (EPOLLIN | EPOLLOUT | EPOLLHUP)) readable(c);
            break;
        }
    }

    void dropConnection(Connection& c) {
        delayed.erase(c.fd.get());
        close(c);
    }

    // Closes what has passed its deadline and sends the delayed answers that are due.
    void sweep() {
        auto now = Clock::now();
        // The descriptors are collected first: closing erases from the map, which would invalidate
        // the iterator of a loop running over it.
        std::vector<int> due;
        for (auto& [fd, c] : connections) {
            if (c->deadline <= now) due.push_back(fd);
        }
        for (int fd : due) {
            auto found = connections.find(fd);
            if (found == connections.end()) continue;
            Connection& c = *found->second;
            if (c.state == Connection::State::Delayed) {
                // This copy of the pointer keeps the answer alive after the entry is erased and
                // while startAnswer() reads from it.
                auto pending = delayed[fd];
                delayed.erase(fd);
                if (pending) {
                    startAnswer(c, pending->res, &pending->extras, pending->head, pending->close);
                    continue;
                }
            }
            dropConnection(c);
        }
    }
};

HttpServer::HttpServer(HttpLimits limits, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->handler = std::move(handler);
    impl_->refusalLog = &refusalLog_;
    // Idle connections each hold a descriptor: allow as many as the hard limit lets us.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Each connection may hold a file it is sending besides its socket, so it counts for two;
    // 64 stay for everything else (the listener, the site's folders while a path is opened,
    // and the sanitizer runtime, which needs a free one for some of its checks). At the
    // limit the longest-idle connection makes room or a new one is refused 503: the table
    // itself never runs full.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        std::size_t usable =
            files.rlim_cur > 66 ? (static_cast<std::size_t>(files.rlim_cur) - 64) / 2 : 1;
        impl_->limits.maxConnections = std::min(impl_->limits.maxConnections, usable);
    }
}

HttpServer::~HttpServer() = default;

bool HttpServer::tls() const {
    return impl_->tlsContext != nullptr;
}

// Gives nothing on success, otherwise the reason. The new context is complete and its key checked
// before it replaces the old one, so a failed call leaves the former setup in force.
std::optional<std::string> HttpServer::useTls(const std::string& certFile,
                                              const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return "cannot make a TLS context";
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        // Leaves no stale errors in this thread's queue, where a later TLS call could take them
        // for its own.
        ERR_clear_error();
        return "the certificate or key is not usable";
    }
    // Sessions made from the old context hold their own reference to it, so they outlive this
    // call.
    if (impl_->tlsContext) SSL_CTX_free(impl_->tlsContext);
    impl_->tlsContext = ctx;
    return std::nullopt;
}

int HttpServer::bind(const std::string& host, int port) {
    addrinfo hints{};
    // Only a numeric address is accepted, so no name lookup can block here; a host name makes the
    // call return -1.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int one = 1;
    bool ok = fd && setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              ::bind(fd.get(), found->ai_addr, found->ai_addrlen) == 0 &&
              ::listen(fd.get(), 1024) == 0;
    // Only after the bind, which still reads the address from this list.
    freeaddrinfo(found);
    if (!ok) return -1;
    // Asks the socket for its port, because with port 0 the kernel picks one, and the caller gets
    // that number.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    int bound = addr.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // Stored only once everything has worked; until then an earlier listener stays in place.
    impl_->listener = std::move(fd);
    return bound;
}

bool HttpServer::listenOn(UniqueFd fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (!fd || getsockopt(fd.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
        return false;
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
    fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    impl_->listener = std::move(fd);
    return true;
}

bool HttpServer::run() {
    Impl& s = *impl_;
    if (!s.listener) return false;
    s.epoll.reset(epoll_create1(EPOLL_CLOEXEC));
    s.wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!s.epoll || !s.wake) return false;
    for (int fd : {s.listener.get(), s.wake.get()}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(s.epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return false;
    }
    constexpr int kMaxEvents = 256;
    epoll_event events[kMaxEvents];
    auto nextSweep = Clock::now();
    while (!s.stopping) {
        int n = epoll_wait(s.epoll.get(), events, kMaxEvents, s.ready.empty() ? 20 : 0);
        if (n < 0 && errno != EINTR) return false;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == s.listener.get()) {
                s.accept();
            } else if (fd != s.wake.get()) {
                s.event(fd, events[i].events);
            }
        }
        if (!s.ready.empty()) { // once a turn, so every connection gets its turn
            std::vector<int> now;
            now.swap(s.ready);
            for (int fd : now) {
                auto found = s.connections.find(fd);
                if (found != s.connections.end() && found->second->state == Connection::State::Idle)
                    s.readable(*found->second);
            }
        }
        if (Clock::now() >= nextSweep) {
            if (s.acceptPaused && Clock::now() >= s.acceptRetry) s.resumeAccepting();
            s.sweep();
            nextSweep = Clock::now() + std::chrono::milliseconds(20);
        }
    }
    s.delayed.clear();
    s.connections.clear();
    return true;
}

void HttpServer::stop() {
    // The flag is set before the wake-up, so the loop finds it when it wakes. Before run() there
    // is no wake descriptor, and the flag alone makes a later run() end without serving.
    impl_->stopping = true;
    if (impl_->wake) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(impl_->wake.get(), &one, sizeof one);
    }
}

} // namespace infosrv
