#pragma once
#include <functional>
#include <memory>
#include <string>

namespace eng {

// Opens an address in the system browser, store or mail app.
class IUrlOpener {
  public:
    virtual ~IUrlOpener() = default;
    // Returns false (and logs) for a refused address.
    virtual bool open(const std::string& url) = 0;
};

// What the last share did where no system sheet showed the player what happened: the game
// says it in its own words. Nothing to say (told false) where a system sheet took over.
struct ShareOutcome {
    bool told = false;   // the player is to be told (no system sheet showed it)
    bool copied = false; // the text and link went to the clipboard
    bool saved = false;  // the picture was saved (a download, a file)
    std::string savedAs; // the file it was saved as, where the platform knows it
};

// The platform's share sheet: a text, a link and an image path (may be empty).
class IShareSheet {
  public:
    virtual ~IShareSheet() = default;
    virtual void share(const std::string& text, const std::string& url,
                       const std::string& imagePath) = 0;
    virtual ShareOutcome lastOutcome() const { return {}; }
};

// The store's in-app review flow. Both steps complete later; error 0 means no error.
class IReviewClient {
  public:
    virtual ~IReviewClient() = default;
    struct Operation {
        bool done = false;
        int error = 0;
    };
    virtual std::shared_ptr<Operation> requestReviewFlow() = 0;
    virtual std::shared_ptr<Operation> launchReviewFlow() = 0;
    // The client's own name of an error code ("NoError", "PlayStoreNotFound" …).
    virtual std::string errorName(int error) const = 0;
};

// The tracking-authorisation client.
class ITrackingClient {
  public:
    virtual ~ITrackingClient() = default;
    enum Status {
        NotSupported = -1,
        NotDetermined = 0,
        Restricted = 1,
        Denied = 2,
        Authorized = 3
    };
    virtual bool available() const = 0;
    virtual Status status() const = 0;
    virtual void request(std::function<void(Status)> callback) = 0;
    static const char* statusName(Status s);
};

// The usage-statistics client: session start and end, screen views.
class IStatistics {
  public:
    virtual ~IStatistics() = default;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual void setAppName(const std::string& name) = 0;
    virtual void sessionStart() = 0;
    virtual void screenView(const std::string& name) = 0;
    virtual void sessionEnd() = 0;
};

// An in-app web view over a screen rectangle.
class IWebView {
  public:
    virtual ~IWebView() = default;
    // Rectangle in screen pixels (top-left origin).
    virtual void setRect(float x, float y, float w, float h) = 0;
    virtual void setLoadingIndicator(bool on) = 0;
    virtual void setBackKeyEnabled(bool on) = 0;
    virtual void load(const std::string& url) = 0;
    virtual void show(float durationSeconds) = 0;
    // True while the page could not be loaded (and the view shows nothing of its own); a
    // view that tells no such thing is never failed.
    virtual bool failed() { return false; }
};
class IWebViewFactory {
  public:
    virtual ~IWebViewFactory() = default;
    virtual std::unique_ptr<IWebView> create() = 0;
};

} // namespace eng
