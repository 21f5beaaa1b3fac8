#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace eng {

// One HTTP exchange. The client fills it in from the frame loop; a routine waits until done.
struct HttpRequest {
    bool done = false;
    bool success = false; // completed without a connection error and with a non-error status
    long status = 0;      // HTTP status, 0 if none was received
    std::string error;    // the client's error text when not successful
    std::string body;     // the answer text
};
using HttpForm = std::vector<std::pair<std::string, std::string>>;

// HTTP client. Requests run in the background of the frame loop: poll() is called once a
// frame and never blocks. Releasing the last reference to a request cancels it.
class IHttpClient {
  public:
    // An answer longer than this fails on every platform (the game's answers are a few
    // kilobytes); so does reading text from outside as JSON.
    static constexpr std::size_t maxBodyBytes = 1 << 20;

    virtual ~IHttpClient() = default;
    virtual std::shared_ptr<HttpRequest> get(const std::string& url, int timeoutSeconds) = 0;
    virtual std::shared_ptr<HttpRequest> postForm(const std::string& url, const HttpForm& form,
                                                  int timeoutSeconds) = 0;
    virtual void poll() = 0;
    // True while any request is in flight (the desktop loop keeps ticking then).
    virtual bool busy() const = 0;
    // Waits up to maxMs for network activity of the requests in flight (an answer arriving),
    // so a loop that has nothing else to do wakes as soon as there is; by default it just
    // waits.
    virtual void waitForActivity(int maxMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(maxMs));
    }
};

} // namespace eng
