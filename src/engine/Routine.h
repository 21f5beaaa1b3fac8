#pragma once
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace eng {

// A timed routine: a C++20 coroutine owned by an object. It runs synchronously up to its
// first wait when started, then the world resumes it when the wait is over. Destroying the
// owner destroys the coroutine frame without resuming it, so no step runs on a dead object.
//
//   Routine GmMng::EndCtr() { co_await WaitSeconds{1}; ...; co_await WaitEndOfFrame{}; }
//   startRoutine(EndCtr()); // in a component: owned by its own object
class Routine {
  public:
    enum class WaitKind { None, Seconds, EndOfFrame, Until };
    struct promise_type {
        WaitKind kind = WaitKind::None;
        double delay = 0;                // seconds asked for by WaitSeconds
        double resumeAt = 0;             // world time at which a Seconds wait ends
        bool scheduled = false;          // resumeAt has been worked out by the world
        std::function<bool()> condition; // for Until
        Routine get_return_object() {
            return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { throw; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

  private:
    Handle handle_;
};

// Waits the given simulated or real seconds of world time.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().kind = Routine::WaitKind::Seconds;
        h.promise().delay = seconds;
        h.promise().scheduled = false;
    }
    void await_resume() const noexcept {}
};

// Waits until the end of the current frame (after updates, before the next frame).
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().kind = Routine::WaitKind::EndOfFrame;
    }
    void await_resume() const noexcept {}
};

// Waits until the condition holds; it is tested once a frame.
// Write it as a named local (`eng::WaitUntil w{cond}; co_await w;`), never as a temporary
// inside the co_await: GCC 12 destroys such a temporary awaiter twice when it owns memory.
struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle h) {
        h.promise().kind = Routine::WaitKind::Until;
        h.promise().condition = std::move(condition);
    }
    void await_resume() const noexcept {}
};

// Waits until a flag becomes true, e.g. `co_await eng::WaitFlag{&request->done};`. It holds
// only a pointer, so it is safe as a temporary; the flag must outlive the wait (keep the
// request alive in the routine).
struct WaitFlag {
    const bool* flag;
    bool await_ready() const noexcept { return *flag; }
    void await_suspend(Routine::Handle h) const {
        const bool* f = flag;
        h.promise().kind = Routine::WaitKind::Until;
        h.promise().condition = [f] { return *f; };
    }
    void await_resume() const noexcept {}
};

// Waits until a request of a platform service has finished: anything with a `bool done` that
// the service sets, such as an HTTP request or a review flow step. Hold the request in a named
// shared_ptr of the routine; the awaiter keeps only a pointer to its flag, so it is safe as a
// temporary:
//
//   auto req = http.get(url, timeout);
//   co_await eng::WaitRequest{req};
//   handle(*req);
struct WaitRequest : WaitFlag {
    template <class Request>
    explicit WaitRequest(const std::shared_ptr<Request>& request) : WaitFlag{&request->done} {}
};

} // namespace eng
