#pragma once
#include <filesystem>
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
// and what it names is resolved through every symlink and must still lie inside the folder.
class SiteFiles {
  public:
    // The headers every site file carries: the page may only run, style and fetch what its
    // own origin serves; only the page viewer's frame may show other pages.
    static constexpr const char* kContentSecurityPolicy =
        "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
        "connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
        "frame-src 'self' https: http://127.0.0.1:* http://localhost:*; object-src 'none'; "
        "base-uri 'none'";

    // Opens `folder`; an error text when it is not a readable folder.
    static std::variant<SiteFiles, std::string> open(const std::string& folder);

    // Answers a request for a path the info API does not know: 200 with the file, 304 when
    // the browser's copy is current, 301 from a folder to its index, 404 for anything that is
    // not a file inside the site, 405 for a method other than GET or HEAD.
    void serve(const httplib::Request& req, httplib::Response& res) const;

    // The Content-Type for a file name, by its extension; unknown ones are plain bytes.
    static std::string contentType(const std::string& fileName);

    const std::filesystem::path& root() const { return root_; }

  private:
    explicit SiteFiles(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path root_; // canonical: no symlinks, no dot segments
};

} // namespace infosrv
