#pragma once
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <string>

namespace eng {

class Log;

// The rules every outgoing request of the game obeys, shared by the frame-loop HTTP client
// and the statistics worker so they cannot drift apart.
//   - https always verifies the peer and the host name;
//   - plain http only to this machine (127.0.0.0/8, ::1, localhost), for local servers;
//   - only http and https, redirects checked hop by hop by the caller.
namespace net {

// Calls curl_global_init once per process, before any thread uses curl.
void ensureCurlGlobalInit();

// True for "localhost", an IPv4 literal in 127.0.0.0/8 or the IPv6 literal ::1 ("[::1]").
bool isLoopbackHost(const std::string& host);

// Why a URL may not be fetched, or nullopt when it may. Uses curl's own URL parser, so the
// host checked here is the host curl connects to.
std::optional<std::string> refusalReason(const std::string& url);

// The certificates to trust: the system bundle, plus an extra PEM file when one is given
// (a local test or staging CA). Built once; applied to every easy handle.
class TrustStore {
  public:
    static std::shared_ptr<const TrustStore> build(const std::string& extraCaFile, Log* log);
    // Sets the transport rules and the trust on an easy handle.
    void applyTo(CURL* easy) const;

  private:
    std::string combinedPem_; // empty: curl's built-in system bundle
};

} // namespace net
} // namespace eng
