#pragma once
#include "engine/HttpClient.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Log;
namespace net {
class TrustStore;
}

// The desktop HTTP client: libcurl's multi interface, driven by poll() once a frame.
// https always verifies the peer; plain http only reaches this machine; every redirect hop
// is checked against the same rules (at most 3); answers over 1 MiB fail.
class CurlHttpClient : public IHttpClient {
  public:
    static constexpr int maxRedirects = 3;

    // caFile: extra PEM certificates trusted next to the system ones (may be empty).
    // userAgent: sent with every request when not empty.
    explicit CurlHttpClient(Log* log, const std::string& caFile = "", std::string userAgent = "");
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::shared_ptr<HttpRequest> get(const std::string& url, int timeoutSeconds) override;
    std::shared_ptr<HttpRequest> postForm(const std::string& url, const HttpForm& form,
                                          int timeoutSeconds) override;
    void poll() override;
    bool busy() const override { return !transfers_.empty(); }
    void waitForActivity(int maxMs) override;

  private:
    struct Transfer;
    std::shared_ptr<HttpRequest> start(const std::string& url, bool post, std::string form,
                                       int timeoutSeconds);
    bool launch(Transfer& t);
    // Returns true when the transfer is over (false when it goes on to a redirect target).
    bool finish(Transfer& t, int curlCode);
    void release(Transfer& t);

    Log* log_;
    std::string userAgent_;
    void* multi_ = nullptr; // CURLM*
    std::shared_ptr<const net::TrustStore> trust_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
};

} // namespace eng
