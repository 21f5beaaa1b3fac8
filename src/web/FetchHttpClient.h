#pragma once
#include "engine/HttpClient.h"
#include <map>
#include <memory>
#include <string>

namespace eng {

// The browser's HTTP client: the page's fetch, under the same rules as the desktop's
// (https, or plain http only to the page's own loopback origin; the caller's time-out,
// through an AbortController; answers over 1 MiB fail). Answers arrive between frames,
// when the page hands them over with complete(). Releasing the last reference to a
// request aborts it at the next poll.
class FetchHttpClient : public IHttpClient {
  public:
    FetchHttpClient() = default;
    ~FetchHttpClient() override;
    FetchHttpClient(const FetchHttpClient&) = delete;
    FetchHttpClient& operator=(const FetchHttpClient&) = delete;

    std::shared_ptr<HttpRequest> get(const std::string& url, int timeoutSeconds) override;
    std::shared_ptr<HttpRequest> postForm(const std::string& url, const HttpForm& form,
                                          int timeoutSeconds) override;
    void poll() override;
    bool busy() const override { return !live_.empty(); }

    // The page's answer to request `id`.
    void complete(int id, long status, bool success, std::string body, std::string error);

  private:
    std::shared_ptr<HttpRequest> start(const char* method, const std::string& url,
                                       const std::string& form, int timeoutSeconds);
    int nextId_ = 1;
    std::map<int, std::weak_ptr<HttpRequest>> live_;
};

} // namespace eng
