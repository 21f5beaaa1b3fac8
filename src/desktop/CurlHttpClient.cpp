/*
 * Runs HTTP GETs and form POSTs without blocking, on one libcurl multi handle that all transfers
 * share. A request passes the address rules, becomes a Transfer in transfers_ and is queued by
 * launch(); the caller gets an HttpRequest that stays unfinished until a later poll(). poll()
 * drops abandoned transfers, lets curl move data and hands each completed one to finish(), which
 * either fills in the request or launches the next redirect hop on the same handle. Nothing
 * advances unless poll() keeps being called.
 */
#include "desktop/CurlHttpClient.h"

#include "desktop/HttpSecurity.h"
#include "engine/Log.h"
#include "engine/PercentEncoding.h"

#include <algorithm>
#include <curl/curl.h>

namespace eng {

// One request across all its redirect hops. curl keeps raw pointers to this object and its
// errorBuffer, so it must stay at one address while its handle is in use; transfers_ therefore
// holds unique_ptrs, and growing the vector moves none of them. A null easy marks an entry that
// poll() may erase.
struct CurlHttpClient::Transfer {
    CURL* easy = nullptr;
    // Weak on purpose: the caller's shared_ptr is what keeps a request wanted, and dropping it is
    // how a caller cancels.
    std::weak_ptr<HttpRequest> request;
    std::string url;
    bool post = false;
    std::string form;
    std::string body;
    bool tooLarge = false;
    int redirects = 0;
    std::chrono::steady_clock::time_point deadline;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {

CURLM* multiOf(void* p) {
    return static_cast<CURLM*>(p);
}

// Gives an early failure the same shape as a late one: callers get a non-null request that is
// already done, and it never enters transfers_.
std::shared_ptr<HttpRequest> failed(const std::string& error) {
    auto r = std::make_shared<HttpRequest>();
    r->done = true;
    r->success = false;
    r->error = error;
    return r;
}

} // namespace

CurlHttpClient::CurlHttpClient(Log* log, const std::string& caFile, std::string userAgent)
    : log_(log), userAgent_(std::move(userAgent)) {
    net::ensureCurlGlobalInit();
    multi_ = curl_multi_init();
    trust_ = net::TrustStore::build(caFile, log);
}

// Order matters: the easy handles leave the multi handle and are freed before the multi handle
// itself is cleaned up.
CurlHttpClient::~CurlHttpClient() {
    for (auto& t : transfers_)
        release(*t);
    transfers_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multiOf(multi_));
}

std::shared_ptr<HttpRequest> CurlHttpClient::get(const std::string& url, int timeoutSeconds) {
    return start(url, false, {}, timeoutSeconds);
}

std::shared_ptr<HttpRequest> CurlHttpClient::postForm(const std::string& url, const HttpForm& form,
                                                      int timeoutSeconds) {
    return start(url, true, eng::encodeForm(form), timeoutSeconds);
}

std::shared_ptr<HttpRequest> CurlHttpClient::start(const std::string& url, bool post,
                                                   std::string form, int timeoutSeconds) {
    // Refused addresses fail here, before any socket is opened.
    if (auto reason = net::refusalReason(url)) {
        if (log_) log_->line("HTTP: " + *reason);
        return failed(*reason);
    }
    if (multi_ == nullptr) return failed("HTTP client is not available");
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (t->easy == nullptr) return failed("HTTP client is not available");
    auto request = std::make_shared<HttpRequest>();
    t->request = request;
    t->url = url;
    t->post = post;
    t->form = std::move(form);
    // One deadline covers the whole redirect chain; zero or negative timeouts count as one second.
    t->deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, timeoutSeconds));
    if (!launch(*t)) {
        std::string error = t->errorBuffer[0] ? t->errorBuffer : "Could not start the request";
        // The multi handle did not take this one, so it is freed directly; Transfer has no
        // destructor that would do it.
        curl_easy_cleanup(t->easy);
        return failed(error);
    }
    transfers_.push_back(std::move(t));
    return request;
}

// Used for the first hop and for each redirect. The reset wipes the previous hop's options, so
// every option, trust settings included, has to be set again here. True means only that curl
// accepted the handle; network errors show up later in finish().
bool CurlHttpClient::launch(Transfer& t) {
    CURL* easy = t.easy;
    curl_easy_reset(easy);
    trust_->applyTo(easy);
    t.errorBuffer[0] = '\0';
    t.body.clear();
    t.tooLarge = false;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        t.deadline - std::chrono::steady_clock::now());
    // Each hop gets what is left: with a 10 second limit and 4 seconds spent, the next hop has
    // about 6000 ms. The floor of 1 matters because curl reads 0 as no timeout.
    long timeoutMs = std::max<long>(1, static_cast<long>(remaining.count()));
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
    if (!userAgent_.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
    // A name lookup can block for a long time on a network that drops DNS packets; removing
    // the handle (a cancel, or quitting) must not wait for the resolver thread to give up.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    using WriteFn = std::size_t (*)(char*, std::size_t, std::size_t, void*);
    WriteFn write = [](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* tr = static_cast<Transfer*>(user);
        std::size_t bytes = size * count;
        // Counts the bytes really received, which also covers answers that declare no length up
        // front. A body of exactly maxBodyBytes still passes.
        if (tr->body.size() + bytes > maxBodyBytes) {
            tr->tooLarge = true;
            return 0; // aborts the transfer with a write error
        }
        tr->body.append(data, bytes);
        return bytes;
    };
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (t.post) {
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; otherwise curl
        // would measure the form as a C string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.form.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t.form.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    return curl_multi_add_handle(multiOf(multi_), easy) == CURLM_OK;
}

void CurlHttpClient::release(Transfer& t) {
    if (t.easy == nullptr) return;
    curl_multi_remove_handle(multiOf(multi_), t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
}

// A false return leaves easy set, so poll() keeps the transfer for its next hop; on true the
// handle is freed and the entry can go.
bool CurlHttpClient::finish(Transfer& t, int curlCode) {
    auto code = static_cast<CURLcode>(curlCode);
    curl_multi_remove_handle(multiOf(multi_), t.easy);
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    std::string error;

    bool redirect = code == CURLE_OK && (status == 301 || status == 302 || status == 303 ||
                                         status == 307 || status == 308);
    char* location = nullptr;
    if (redirect) curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    if (redirect && location != nullptr) {
        // Copied because the location text belongs to the handle, and launch() resets that handle.
        std::string target = location;
        // Redirects one to three raise the count from 0 to 3; a fourth redirect answer finds 3 and
        // fails.
        if (t.redirects >= maxRedirects) {
            error = "Too many redirects";
        } else if (auto reason = net::refusalReason(target)) {
            error = "Redirect refused: " + *reason;
        } else if (std::chrono::steady_clock::now() >= t.deadline) {
            error = "Operation timed out while following a redirect";
        } else {
            ++t.redirects;
            t.url = target;
            // Like browsers: only 307 and 308 repeat a POST; the others continue as GET.
            if (status != 307 && status != 308) t.post = false;
            if (launch(t)) return false;
            error = t.errorBuffer[0] ? t.errorBuffer : "Could not follow the redirect";
        }
        code = CURLE_TOO_MANY_REDIRECTS; // any non-OK code: the hop failed
    }

    if (auto request = t.request.lock()) {
        request->done = true;
        request->status = status;
        request->success = code == CURLE_OK && status > 0 && status < 400;
        if (!error.empty()) {
            request->error = error;
        } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            // Tested before the general curl error, since aborting from the write callback would
            // otherwise be reported as a mere write failure.
            request->error = "Answer too large (over " + std::to_string(maxBodyBytes) + " bytes)";
        } else if (code != CURLE_OK) {
            request->error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
        } else if (!request->success) {
            request->error = "HTTP " + std::to_string(status);
        }
        if (request->success) {
            request->body = std::move(t.body);
        } else if (code == CURLE_OK) {
            request->body = std::move(t.body); // error pages can still help the log
        }
        if (!request->success && log_) log_->line("HTTP: " + t.url + " failed: " + request->error);
    }
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    return true;
}

void CurlHttpClient::poll() {
    if (multi_ == nullptr) return;
    // A request nobody holds any more is cancelled: its handle goes now.
    for (auto& t : transfers_) {
        if (t->request.expired()) release(*t);
    }
    std::erase_if(transfers_,
                  [](const std::unique_ptr<Transfer>& t) { return t->easy == nullptr; });
    if (transfers_.empty()) return;

    int running = 0;
    curl_multi_perform(multiOf(multi_), &running); // never waits
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multiOf(multi_), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t == nullptr) continue;
        // Read before finish(), because removing the handle from the multi handle invalidates msg.
        CURLcode result = msg->data.result;
        finish(*t, static_cast<int>(result));
    }
    // Erased only after the message loop, so the Transfer pointers curl hands back stay valid
    // throughout it.
    std::erase_if(transfers_,
                  [](const std::unique_ptr<Transfer>& t) { return t->easy == nullptr; });
}

// Only waits; received data is processed by the next poll().
void CurlHttpClient::waitForActivity(int maxMs) {
    if (multi_ == nullptr || transfers_.empty()) return IHttpClient::waitForActivity(maxMs);
    // Also returns at once when curl wants to be called now (a request just added).
    curl_multi_poll(multiOf(multi_), nullptr, 0, maxMs, nullptr);
}

} // namespace eng
