#include "engine/OwnAnswers.h"

namespace eng {

OwnAnswersHttpClient::OwnAnswersHttpClient(std::unique_ptr<IHttpClient> network, OwnAnswerFn answer)
    : network_(std::move(network)), answer_(std::move(answer)) {}

bool OwnAnswersHttpClient::isOwn(const std::string& url) {
    // "//host/…" would be an address on another host, not a path of ours.
    return url.size() >= 1 && url[0] == '/' && (url.size() < 2 || url[1] != '/');
}

std::shared_ptr<HttpRequest>
OwnAnswersHttpClient::answerOwn(const char* method, const std::string& url, const HttpForm& form) {
    auto request = std::make_shared<HttpRequest>();
    // The query is no part of the page's name.
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::optional<OwnAnswer> found = answer_ ? answer_(method, path, form) : std::nullopt;
    pending_.push_back({request, found ? std::move(*found) : OwnAnswer{404, "Not Found\n"}});
    return request;
}

std::shared_ptr<HttpRequest> OwnAnswersHttpClient::get(const std::string& url, int timeoutSeconds) {
    if (isOwn(url)) return answerOwn("GET", url, {});
    if (!network_) return nullptr;
    return network_->get(url, timeoutSeconds);
}

std::shared_ptr<HttpRequest>
OwnAnswersHttpClient::postForm(const std::string& url, const HttpForm& form, int timeoutSeconds) {
    if (isOwn(url)) return answerOwn("POST", url, form);
    if (!network_) return nullptr;
    return network_->postForm(url, form, timeoutSeconds);
}

void OwnAnswersHttpClient::poll() {
    // Only what was asked before this frame: an answer handler that asks again gets its
    // answer on the next frame, as over the network.
    std::deque<Pending> due;
    due.swap(pending_);
    for (Pending& p : due) {
        auto request = p.request.lock();
        if (!request) continue;
        request->status = p.answer.status;
        request->success = p.answer.status >= 200 && p.answer.status < 400;
        if (!request->success) request->error = "HTTP " + std::to_string(p.answer.status);
        request->body = std::move(p.answer.body);
        request->done = true;
    }
    if (network_) network_->poll();
}

bool OwnAnswersHttpClient::busy() const {
    return !pending_.empty() || (network_ && network_->busy());
}

void OwnAnswersHttpClient::waitForActivity(int maxMs) {
    if (!pending_.empty()) return; // an answer is ready for the next poll
    if (network_)
        network_->waitForActivity(maxMs);
    else
        IHttpClient::waitForActivity(maxMs);
}

} // namespace eng
