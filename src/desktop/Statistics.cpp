/*
 * Takes usage reports from the game and hands them to one worker thread through a bounded queue,
 * or logs them when there is no address it may send to. Queue, counters and notes live in one
 * State under a mutex, which is released while a body is being sent. The worker leaves its
 * failures as notes, which the next report or the destructor writes to the log. Destruction waits
 * roughly three seconds before it abandons the worker.
 */
#include "desktop/Statistics.h"

#include "desktop/HttpSecurity.h"
#include "engine/Log.h"
#include "engine/StatisticsReport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace eng {

// The mutex guards what changes while the worker runs. abort is atomic because curl's progress
// callback reads it without the lock; sender and capacity are set before the thread starts.
struct StatisticsClient::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    std::size_t capacity = defaultCapacity;
    bool stopping = false;
    bool finished = false;
    bool sending = false;
    std::atomic<bool> abort{false};
    std::uint64_t accepted = 0;
    std::uint64_t dropped = 0;
    std::uint64_t delivered = 0;
    std::vector<std::string> notes; // log lines from the worker, written out by the main thread
    Sender sender;
    std::thread worker;
};

namespace {

// abort points into the same State that holds this sender, so it stays valid as long as the sender
// can run.
StatisticsClient::Sender httpSender(std::string url, std::shared_ptr<const net::TrustStore> trust,
                                    const std::atomic<bool>* abort) {
    return [url = std::move(url), trust = std::move(trust), abort](const std::string& body,
                                                                   std::string& error) {
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            error = "curl is not available";
            return false;
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        trust->applyTo(easy);
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // The size has to be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes;
        // otherwise curl would measure the body with strlen().
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 5L);
        // An aborted send must not wait for a hanging name lookup to give up.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        using SinkFn = std::size_t (*)(char*, std::size_t, std::size_t, void*);
        // Swallows the reply, which curl would otherwise write to stdout. Returning less than it
        // was given would fail the transfer.
        SinkFn sink = [](char*, std::size_t size, std::size_t count, void*) {
            return size * count;
        };
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, sink);
        // Lets the destructor cut a slow send short.
        using ProgressFn = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
        ProgressFn progress = [](void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
        };
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        CURLcode code = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        if (code != CURLE_OK) {
            error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
            return false;
        }
        // curl reports CURLE_OK for a completed exchange even when the server refused it, so a 404
        // is turned into a failure here.
        if (status >= 400) {
            error = "HTTP " + std::to_string(status);
            return false;
        }
        return true;
    };
}

void workerLoop(StatisticsClient::State* s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [s] { return s->stopping || !s->queue.empty(); });
        // Stopping alone does not end the loop: queued bodies are still sent until the queue is
        // empty. Once abort is set, what is left stays unsent.
        if (s->queue.empty() || s->abort.load()) break;
        std::string body = std::move(s->queue.front());
        s->queue.pop_front();
        s->sending = true;
        // A send may take seconds; with the lock still held, report() and busy() would block their
        // caller for that long.
        lock.unlock();
        std::string error;
        bool ok = s->sender(body, error);
        lock.lock();
        s->sending = false;
        if (ok) {
            ++s->delivered;
        } else {
            s->notes.push_back("Statistics: report not sent (" + error + "), dropped");
        }
    }
    s->finished = true;
    s->wake.notify_all();
}
} // namespace

// An empty or refused address leaves state_ null, which report() takes as log-only mode: no thread
// is started and the counters stay 0.
StatisticsClient::StatisticsClient(Log& log, std::string account, std::string url,
                                   ClientIdProvider clientId, const std::string& caFile,
                                   std::size_t capacity)
    : log_(log), account_(std::move(account)), clientId_(std::move(clientId)) {
    if (url.empty()) return;
    if (auto reason = net::refusalReason(url)) {
        log_.line("Statistics: " + *reason + "; reports are only logged");
        return;
    }
    auto trust = net::TrustStore::build(caFile, &log_);
    state_ = std::make_shared<State>();
    startWorker(httpSender(std::move(url), std::move(trust), &state_->abort), capacity);
}

StatisticsClient::StatisticsClient(Log& log, std::string account, ClientIdProvider clientId,
                                   Sender sender, std::size_t capacity)
    : log_(log), account_(std::move(account)), clientId_(std::move(clientId)) {
    state_ = std::make_shared<State>();
    startWorker(std::move(sender), capacity);
}

void StatisticsClient::startWorker(Sender sender, std::size_t capacity) {
    state_->sender = std::move(sender);
    state_->capacity = capacity == 0 ? 1 : capacity;
    // The thread keeps its own reference: if it ever has to be left behind, what it
    // touches stays alive.
    std::shared_ptr<State> keep = state_;
    state_->worker = std::thread([keep] { workerLoop(keep.get()); });
}

// Waits up to 2 seconds for the worker to empty the queue, then raises abort, which makes curl
// give up the current send, and waits up to 1 second more.
StatisticsClient::~StatisticsClient() {
    if (!state_) return;
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        s.stopping = true;
        s.wake.notify_all();
        // Let queued reports (the session end) go out, but never hold up quitting for long.
        if (!s.wake.wait_for(lock, std::chrono::seconds(2), [&] { return s.finished; })) {
            s.abort = true;
            s.wake.notify_all();
            s.wake.wait_for(lock, std::chrono::seconds(1), [&] { return s.finished; });
        }
    }
    bool finished = false;
    {
        std::lock_guard lock(s.mutex);
        finished = s.finished;
        if (s.dropped > 0) {
            s.notes.push_back("Statistics: " + std::to_string(s.dropped) +
                              " reports dropped, queue full");
        }
    }
    drainNotes();
    if (finished) {
        s.worker.join();
    } else {
        log_.line("Statistics: the sender did not stop in time; leaving it behind");
        // Destroying a std::thread that is still joinable would terminate the program, so it is
        // detached before State can go.
        s.worker.detach();
    }
}

std::string StatisticsClient::reportBody(const std::string& event, const std::string& name) const {
    return statisticsReportBody(event, name, appName_, appVersion_,
                                clientId_ ? clientId_() : std::string(), account_);
}

void StatisticsClient::report(const std::string& event, const std::string& name) {
    drainNotes();
    std::string body = reportBody(event, name);
    if (!state_) {
        log_.line("Statistics: " + body);
        return;
    }
    bool firstDrop = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        // Only waiting bodies count: the one being sent has left the queue, so a capacity of 64
        // allows 65 unfinished reports.
        if (state_->queue.size() >= state_->capacity) {
            // True only when the count was 0, so the first drop logs a line at once; the total
            // follows in the destructor.
            firstDrop = state_->dropped++ == 0;
        } else {
            state_->queue.push_back(std::move(body));
            ++state_->accepted;
        }
    }
    state_->wake.notify_one();
    if (firstDrop) log_.line("Statistics: queue full, dropping reports");
}

// Swaps the notes out under the lock and logs them after it is released, so slow log output does
// not hold up the worker.
void StatisticsClient::drainNotes() {
    if (!state_) return;
    std::vector<std::string> notes;
    {
        std::lock_guard lock(state_->mutex);
        notes.swap(state_->notes);
    }
    for (const std::string& n : notes)
        log_.line(n);
}

bool StatisticsClient::busy() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    // The body being sent is no longer in the queue, so both are checked; otherwise the last
    // report would look finished too early.
    return state_->sending || !state_->queue.empty();
}

std::uint64_t StatisticsClient::accepted() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}
std::uint64_t StatisticsClient::dropped() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}
std::uint64_t StatisticsClient::delivered() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->delivered;
}

} // namespace eng
