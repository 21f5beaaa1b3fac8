#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <httplib.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace infosrv {

// A file descriptor that closes itself.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// What a handler gives beside the library's response: a pause before the answer goes out
// (held by a timer, never by a thread), and a body that is not copied into the response: a
// buffer shared by every connection that sends it, or a file sent piece by piece.
struct ResponseExtras {
    double delaySeconds = 0.0;
    std::shared_ptr<const std::string> body; // when set, the body instead of the response's
    UniqueFd file;
    off_t fileOffset = 0;
    off_t fileLength = 0;
    // The file as it was when opened (its size and modification time in nanoseconds): if it
    // differs before the last byte goes out, the file changed under the answer, and the
    // connection is cut rather than the answer completed with bytes of two versions. Left at
    // 0, the server takes the file as it is when the answer starts.
    off_t fileSize = 0;
    long long fileModifiedNs = 0;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&, ResponseExtras&)>;

// The bounds every connection lives within. A connection that stays past a deadline is
// closed; a request past a size bound is answered with an error and the connection closed.
struct HttpLimits {
    double idleSeconds = 15.0;              // waiting for the first byte of the next request
    double headerSeconds = 10.0;            // from that byte to the end of the headers
    double bodySeconds = 10.0;              // from the end of the headers to the end of the body
    double writeStallSeconds = 30.0;        // writing an answer without the client taking any of it
    std::size_t maxHeaderBytes = 16 * 1024; // request line and headers together
    std::size_t maxHeaderCount = 100;
    std::size_t maxBodyBytes = 64 * 1024; // also for a chunked body, counted decoded
    std::size_t maxConnections = 4000;    // lowered to what the open-file limit allows (below)
    int maxRequestsPerConnection = 1000;
};

// A small HTTP/1.1 server for loopback use: one thread waits on every connection at once,
// so idle or slow clients cost a file descriptor and a little memory but never a worker.
// Requests on one connection are answered in order, one at a time (pipelined ones too).
// Framing is strict: a request the server might read differently from a proxy in front of
// it (two lengths, a length beside chunked coding, a negative length, folded headers) is
// answered 400 and the connection closed. Handlers run on the server's thread and must not
// block; a file body is sent from the open file as the client takes it.
class HttpServer {
  public:
    HttpServer(HttpLimits limits, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serve https with this PEM certificate chain and key; an error text when unusable.
    std::optional<std::string> useTls(const std::string& certFile, const std::string& keyFile);
    bool tls() const;

    // Binds a numeric address (0 picks a free port); the port, or -1.
    int bind(const std::string& host, int port);
    // Serves on a socket already listening instead (a Unix socket, or one systemd handed
    // over); false when it is not a listening socket.
    bool listenOn(UniqueFd fd);

    // Serves until stop(); false when the wait itself failed.
    bool run();

    // From any thread (or a signal-handling thread): ends run() soon.
    void stop();

    // A line for each request refused before it reached the handler (framing, limits).
    void setRefusalLog(std::function<void(const std::string&)> log) {
        refusalLog_ = std::move(log);
    }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void(const std::string&)> refusalLog_;
};

// The reason phrase of a status code, for the status line.
const char* reasonPhrase(int status);

} // namespace infosrv
