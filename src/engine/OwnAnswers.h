#pragma once
#include "engine/HttpClient.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace eng {

// An answer the game gives itself.
struct OwnAnswer {
    long status = 200;
    std::string body;
};

// Answers the game gives itself for its own addresses: a path without scheme and host ("/…",
// what an empty server address in the settings makes). `method` is "GET" or "POST"; `form` is
// empty for a GET. Nothing: no such page (404).
using OwnAnswerFn = std::function<std::optional<OwnAnswer>(
    const std::string& method, const std::string& path, const HttpForm& form)>;

// An HTTP client that answers the game's own addresses in-process and hands every other
// address to the real client. An own answer completes at the next poll(), as a real one
// completes on a later frame, so the waiting code runs the way it does over the network.
class OwnAnswersHttpClient : public IHttpClient {
  public:
    OwnAnswersHttpClient(std::unique_ptr<IHttpClient> network, OwnAnswerFn answer);

    std::shared_ptr<HttpRequest> get(const std::string& url, int timeoutSeconds) override;
    std::shared_ptr<HttpRequest> postForm(const std::string& url, const HttpForm& form,
                                          int timeoutSeconds) override;
    void poll() override;
    bool busy() const override;
    void waitForActivity(int maxMs) override;

    // Whether a URL is one of the game's own (a path, no scheme or host).
    static bool isOwn(const std::string& url);

  private:
    std::shared_ptr<HttpRequest> answerOwn(const char* method, const std::string& url,
                                           const HttpForm& form);

    struct Pending {
        std::weak_ptr<HttpRequest> request; // released by its caller: dropped unanswered
        OwnAnswer answer;
    };
    std::unique_ptr<IHttpClient> network_;
    OwnAnswerFn answer_;
    std::deque<Pending> pending_;
};

} // namespace eng
