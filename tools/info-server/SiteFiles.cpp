#include "SiteFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace infosrv {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("Not Found\n", "text/plain; charset=UTF-8");
}

// A segment of a site path names a file or folder in the site and nothing else: not the
// folder itself or its parent, no hidden file, no second separator, no control character.
// The segments come from the decoded path, so "%2e%2e" and "%00" are caught here too.
bool goodSegment(const std::string& segment) {
    if (segment.empty() || segment.front() == '.') return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '\\';
    });
}

// Whether the raw request target spells a separator as an escape ("%2f", "%5c"). Such a
// path means something else to the browser than to the file system, so it is never a file.
bool hasEscapedSeparator(const std::string& target) {
    std::string path = lower(target.substr(0, target.find('?')));
    return path.find("%2f") != std::string::npos || path.find("%5c") != std::string::npos;
}

// The site file a decoded request path names, without touching the file system; nothing
// when the path is not one a site file can have. A path ending in "/" names that folder's
// index.html.
std::optional<fs::path> relativeFile(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (true) {
        std::size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (segments.back().empty()) segments.back() = "index.html";
    fs::path relative;
    for (const auto& segment : segments) {
        if (!goodSegment(segment)) return std::nullopt;
        relative /= segment;
    }
    return relative;
}

// Whether `path` (canonical) is `root` (canonical) or lies below it.
bool inside(const fs::path& root, const fs::path& path) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return body;
}

} // namespace

std::variant<SiteFiles, std::string> SiteFiles::open(const std::string& folder) {
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) return "the site folder " + folder + " is not a folder";
    fs::directory_iterator probe(root, ec);
    if (ec) return "cannot read the site folder " + folder + ": " + ec.message();
    return SiteFiles(root);
}

std::string SiteFiles::contentType(const std::string& fileName) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".m4a", "audio/mp4"},
        {".mp4", "audio/mp4"},
        {".aac", "audio/aac"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".oga", "audio/ogg"},
        {".opus", "audio/ogg"},
        {".wav", "audio/wav"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
    };
    auto found = types.find(lower(fs::path(fileName).extension().string()));
    return found == types.end() ? "application/octet-stream" : found->second;
}

void SiteFiles::serve(const httplib::Request& req, httplib::Response& res) const {
    if (req.method != "GET" && req.method != "HEAD") {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("Method Not Allowed: use GET\n", "text/plain; charset=UTF-8");
        return;
    }
    if (hasEscapedSeparator(req.target)) return notFound(res);
    auto relative = relativeFile(req.path);
    if (!relative) return notFound(res);

    std::error_code ec;
    fs::path candidate = root_ / *relative;
    fs::path file = fs::canonical(candidate, ec);
    // Every symlink on the way is resolved; whatever it points at must be in the site.
    if (ec || !inside(root_, file)) return notFound(res);
    if (fs::is_directory(file, ec)) {
        // "/stage" of a folder: send the browser to "/stage/", so the index's own relative
        // links resolve inside that folder.
        res.status = 301;
        res.set_header("Location", req.target.substr(0, req.target.find('?')) + "/");
        res.set_content("Moved Permanently\n", "text/plain; charset=UTF-8");
        return;
    }
    if (!fs::is_regular_file(file, ec)) return notFound(res);

    // The file names carry no content hash, so the browser asks again each time and gets a
    // cheap 304 while the file is unchanged.
    auto size = fs::file_size(file, ec);
    auto modified = fs::last_write_time(file, ec);
    if (ec) return notFound(res);
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modified.time_since_epoch().count()));
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", tag);
    if (req.get_header_value("If-None-Match") == tag) {
        res.status = 304;
        return;
    }
    auto body = readWhole(file);
    if (!body) return notFound(res);
    res.status = 200;
    res.set_content(*body, contentType(file.filename().string()));
}

} // namespace infosrv
