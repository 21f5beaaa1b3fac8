#pragma once
#include "HttpServer.h"
#include "SitePolicy.h"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace infosrv {

// A built web site, served read-only from one folder at the server's root, so that the game's
// page and the info API share one origin. Only regular files inside the folder are ever
// answered: a request path is checked segment by segment before it touches the file system,
// and it is then opened one folder at a time from the site's own folder without following
// any symlink, so nothing that is swapped for a link while a request runs can lead outside.
class SiteFiles {
  public:
    // The headers every site file carries (the policy is in web/content-security-policy.txt,
    // which the nginx configuration reads as well).
    static constexpr const char* kContentSecurityPolicy = REVERSI_SITE_CSP;

    // Opens `folder`; an error text when it is not a readable folder.
    static std::variant<SiteFiles, std::string> open(const std::string& folder);

    // Answers a request for a path the info API does not know: 200 with the file (or its
    // precompressed .br/.gz sibling when the client takes it), 206 for one byte range, 304
    // when the browser's copy is current, 301 from a folder to its index, 404 for anything
    // that is not a file inside the site, 405 for a method other than GET or HEAD. The body
    // is the open file, sent in pieces.
    void serve(const httplib::Request& req, httplib::Response& res, ResponseExtras& extras) const;

    // The Content-Type for a file name, by its extension; unknown ones are plain bytes.
    static std::string contentType(const std::string& fileName);

    // Whether a file name carries a content hash (STEM.HASH.EXT, HASH ten lowercase hex
    // digits): such a file never changes, so it is cached for a year.
    static bool isContentHashed(const std::string& fileName);

    const std::filesystem::path& root() const { return root_; }

  private:
    SiteFiles(std::filesystem::path root, std::shared_ptr<UniqueFd> rootFd)
        : root_(std::move(root)), rootFd_(std::move(rootFd)) {}

    std::filesystem::path root_;       // canonical, for the start-up line
    std::shared_ptr<UniqueFd> rootFd_; // the folder, opened once
};

} // namespace infosrv
