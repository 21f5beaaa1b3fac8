/*
 * Decides which URLs may be fetched and sets up curl handles to match. refusalReason parses a URL,
 * accepts https, and accepts http just for hosts that isLoopbackHost recognises. TrustStore::build
 * joins optional extra certificates to the system bundle as one PEM text, and applyTo hands that
 * text to a handle along with the protocol, verification and proxy options. applyTo never sees the
 * host, so the loopback rule holds only if the caller runs refusalReason on the first URL and on
 * each redirect target.
 */
#include "desktop/HttpSecurity.h"

#include "engine/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sstream>

namespace eng::net {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Where curl looks for the system bundle when told nothing.
std::string systemBundlePath() {
    std::string path;
    if (CURL* easy = curl_easy_init()) {
        char* info = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info != nullptr) {
            path = info;
        }
        curl_easy_cleanup(easy);
    }
    // Reached when no handle could be made or curl reports no built-in path.
    if (path.empty()) path = "/etc/ssl/certs/ca-certificates.crt";
    return path;
}

} // namespace

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isLoopbackHost(const std::string& rawHost) {
    std::string host = lower(rawHost);
    if (host == "localhost") return true;
    // URL hosts carry IPv6 in brackets: "[::1]" has size 5, and substr(1, 3) leaves "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    }
    if (host == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false; // dotted quad only
    return (ntohl(v4.s_addr) >> 24) == 127;
}

std::optional<std::string> refusalReason(const std::string& url) {
    ensureCurlGlobalInit();
    CURLU* u = curl_url();
    if (u == nullptr) return std::string("Out of memory");
    std::optional<std::string> reason;
    // Both start null so the shared cleanup below can free them on every path.
    char* scheme = nullptr;
    char* host = nullptr;
    // With flags 0 curl guesses no scheme, so "example.com/x" fails here and is reported as
    // malformed.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        reason = "Malformed URL: " + url;
    } else if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
               curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        reason = "Malformed URL: " + url;
    } else {
        std::string s = lower(scheme);
        if (s == "https") {
            reason = std::nullopt;
        } else if (s == "http") {
            if (!isLoopbackHost(host)) {
                reason = "Refused plain http to a host other than this machine: " + url;
            }
        } else {
            reason = "Refused URL scheme \"" + s + "\": " + url;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return reason;
}

std::shared_ptr<const TrustStore> TrustStore::build(const std::string& extraCaFile, Log* log) {
    ensureCurlGlobalInit();
    auto store = std::make_shared<TrustStore>();
    if (extraCaFile.empty()) return store;
    std::optional<std::string> extra = readText(extraCaFile);
    // Only looks for the PEM marker; the certificates themselves are not parsed here. On failure
    // combinedPem_ stays empty and applyTo leaves curl's default bundle in place.
    if (!extra || extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        if (log)
            log->line("Could not read CA certificates from " + extraCaFile +
                      "; using the system ones only");
        return store;
    }
    // One bundle in memory: the system's certificates and the extra ones side by side, so
    // adding a CA never drops the public roots.
    const std::string systemPath = systemBundlePath();
    std::optional<std::string> system = readText(systemPath);
    if (!system && log) log->line("Could not read the system CA bundle " + systemPath);
    // The newline between them keeps a bundle without a final line break from running into the
    // next BEGIN line.
    store->combinedPem_ = system.value_or("") + "\n" + *extra + "\n";
    return store;
}

void TrustStore::applyTo(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // hops are checked and followed by us
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Loopback traffic never goes through a proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    if (!combinedPem_.empty()) {
        curl_blob blob{};
        blob.data = const_cast<char*>(combinedPem_.data());
        blob.len = combinedPem_.size();
        // curl takes its own copy, so the handle may outlive this store.
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
}

} // namespace eng::net
