#include "SiteFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <httplib.h>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace infosrv {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Error answers are never kept: a file that is missing now (a page that went live before
// its files) or could not be opened must be asked for again, not remembered.
void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_header("Cache-Control", "no-store");
    res.set_content("Not Found\n", "text/plain; charset=UTF-8");
}

// Whether a failed open is a shortage (descriptors or memory) rather than a missing file.
bool isShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// A file that exists but cannot be opened now: "not found" would be a lie the browser keeps.
void unavailable(httplib::Response& res) {
    res.status = 503;
    res.set_header("Retry-After", "1");
    res.set_header("Cache-Control", "no-store");
    res.set_content("Service Unavailable: out of file descriptors, try again\n",
                    "text/plain; charset=UTF-8");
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
std::optional<std::vector<std::string>> relativeFile(const std::string& path) {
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
    for (const auto& segment : segments) {
        if (!goodSegment(segment)) return std::nullopt;
    }
    return segments;
}

// A ".br" or ".gz" file is the precompressed form of its sibling and only ever goes out as
// that sibling with its encoding; asked for by its own name it is not a file of the site.
bool isPrecompressed(const std::string& name) {
    auto ends = [&](const std::string& suffix) {
        return name.size() > suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends(".br") || ends(".gz");
}

// Files the site build keeps precompressed siblings for.
bool isCompressible(const std::string& name) {
    static const char* kinds[] = {".html", ".css", ".js",          ".mjs", ".wasm",
                                  ".json", ".svg", ".webmanifest", ".txt", ".map"};
    std::string ext = lower(fs::path(name).extension().string());
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// Splits a comma-separated header value into its trimmed items.
std::vector<std::string_view> listItems(std::string_view value) {
    std::vector<std::string_view> items;
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string_view item = trimmed(value.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return items;
}

// Whether an Accept-Encoding header takes `coding`: named (or "*") with a weight above 0.
bool accepts(const std::string& header, const std::string& coding) {
    std::optional<bool> named;
    bool star = false;
    for (std::string_view item : listItems(header)) {
        std::size_t semi = item.find(';');
        std::string token = lower(std::string(trimmed(item.substr(0, semi))));
        bool positive = true;
        if (semi != std::string_view::npos) {
            std::string params = lower(std::string(item.substr(semi + 1)));
            std::size_t q = params.find("q=");
            if (q != std::string::npos) {
                std::string_view weight = trimmed(std::string_view(params).substr(q + 2));
                // "0", "0.", "0.0", "0.000" refuse the coding; any other weight takes it.
                positive = !(!weight.empty() && weight[0] == '0' &&
                             weight.find_first_not_of("0.") == std::string_view::npos);
            }
        }
        if (token == coding) named = positive;
        if (token == "*") star = positive;
    }
    return named ? *named : star;
}

// Opens a site file from the site's folder one segment at a time, never following a link:
// every folder on the way is opened with O_NOFOLLOW | O_DIRECTORY relative to the one
// before it, the last segment with O_NOFOLLOW. A link swapped in at any step fails its
// open, so there is no moment between a check and the open for it to slip through. Gives
// the file (or folder) and, through `parent`, the folder it lies in; on failure `error` is
// the errno of the open that failed.
UniqueFd openBeneath(int root, const std::vector<std::string>& segments, UniqueFd& parent,
                     int& error) {
    auto opened = [&error](int fd) {
        error = fd < 0 ? errno : 0;
        return UniqueFd(fd);
    };
    UniqueFd dir = opened(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return UniqueFd();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        UniqueFd next = opened(::openat(dir.get(), segments[i].c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return UniqueFd();
        dir = std::move(next);
    }
    // O_NONBLOCK: a FIFO planted in the site must not hang the server in open().
    UniqueFd file = opened(::openat(dir.get(), segments.back().c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    parent = std::move(dir);
    return file;
}

// A regular file beside an open folder, opened without following a link; nothing otherwise
// (`error` says whether that was for a shortage).
UniqueFd openSibling(int dir, const std::string& name, struct stat& st, int& error) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    error = fd ? 0 : errno;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    return fd;
}

// The entity tag of the bytes that go out: size and change time of that very file, and
// the coding, so the plain and each compressed form have tags of their own.
std::string entityTag(const struct stat& st, const std::string& coding) {
    char tag[96];
    auto ns = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
              static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(st.st_size),
                  ns, coding.empty() ? "" : "-", coding.c_str());
    return tag;
}

// Whether If-None-Match names `tag` (or is "*"); a weak tag matches too, as it does for GET.
bool matchesTag(const std::string& header, const std::string& tag) {
    for (std::string_view item : listItems(header)) {
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

// One byte range of a file of `size` bytes. Only a single "bytes=" range is honoured; a
// list of ranges or anything malformed is ignored (the whole file goes out), as HTTP
// allows, so no request can make an answer larger than the file.
struct ByteRange {
    enum Kind { None, Satisfiable, Unsatisfiable } kind = None;
    off_t first = 0;
    off_t last = 0;
};
ByteRange parseRange(const std::string& header, off_t size) {
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0) return {};
    std::string wanted(trimmed(std::string_view(header).substr(unit.size())));
    std::size_t dash = wanted.find('-');
    if (wanted.find(',') != std::string::npos || dash == std::string::npos) return {};
    auto number = [](const std::string& t, off_t& out) {
        if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = static_cast<off_t>(std::stoll(t));
        return true;
    };
    std::string a = wanted.substr(0, dash);
    std::string b = wanted.substr(dash + 1);
    off_t first = 0;
    off_t last = size - 1;
    if (a.empty()) { // the last b bytes
        off_t suffix = 0;
        if (!number(b, suffix)) return {};
        if (suffix == 0 || size == 0) return {ByteRange::Unsatisfiable, 0, 0};
        first = suffix >= size ? 0 : size - suffix;
    } else {
        if (!number(a, first)) return {};
        if (!b.empty()) {
            off_t end = 0;
            if (!number(b, end) || end < first) return {};
            last = std::min(end, size - 1);
        }
        if (first >= size) return {ByteRange::Unsatisfiable, 0, 0};
    }
    return {ByteRange::Satisfiable, first, last};
}

} // namespace

std::variant<SiteFiles, std::string> SiteFiles::open(const std::string& folder) {
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) return "the site folder " + folder + " is not a folder";
    fs::directory_iterator probe(root, ec);
    if (ec) return "cannot read the site folder " + folder + ": " + ec.message();
    auto fd = std::make_shared<UniqueFd>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*fd) return "cannot open the site folder " + folder;
    return SiteFiles(root, std::move(fd));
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

bool SiteFiles::isContentHashed(const std::string& fileName) {
    // STEM.HASH.EXT: the last two dots enclose exactly ten lowercase hex digits, with a stem
    // before them and an extension after.
    std::size_t extDot = fileName.rfind('.');
    if (extDot == std::string::npos || extDot < 12 || extDot + 1 == fileName.size()) return false;
    std::size_t hashDot = extDot - 11;
    if (fileName[hashDot] != '.') return false;
    return std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(hashDot) + 1,
                       fileName.begin() + static_cast<std::ptrdiff_t>(extDot),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void SiteFiles::serve(const httplib::Request& req, httplib::Response& res,
                      ResponseExtras& extras) const {
    if (req.method != "GET" && req.method != "HEAD") {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("Method Not Allowed: use GET\n", "text/plain; charset=UTF-8");
        return;
    }
    if (hasEscapedSeparator(req.target)) return notFound(res);
    auto segments = relativeFile(req.path);
    if (!segments || isPrecompressed(segments->back())) return notFound(res);

    UniqueFd dir;
    int error = 0;
    UniqueFd file = openBeneath(rootFd_->get(), *segments, dir, error);
    if (!file && isShortage(error)) return unavailable(res);
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) return notFound(res);
    if (S_ISDIR(st.st_mode)) {
        // "/stage" of a folder: send the browser to "/stage/", so the index's own relative
        // links resolve inside that folder.
        res.status = 301;
        res.set_header("Location", req.target.substr(0, req.target.find('?')) + "/");
        res.set_content("Moved Permanently\n", "text/plain; charset=UTF-8");
        return;
    }
    if (!S_ISREG(st.st_mode)) return notFound(res);
    const std::string& name = segments->back();

    // The precompressed sibling the client takes, brotli before gzip.
    std::string coding;
    bool hasSibling = false;
    if (isCompressible(name)) {
        const std::string accept = req.get_header_value("Accept-Encoding");
        for (const std::string candidate : {"br", "gzip"}) {
            struct stat sst {};
            UniqueFd sibling =
                openSibling(dir.get(), name + (candidate == "br" ? ".br" : ".gz"), sst, error);
            // Not knowing whether a sibling exists would give an answer without its Vary.
            if (!sibling && isShortage(error)) return unavailable(res);
            if (!sibling) continue;
            hasSibling = true;
            if (coding.empty() && accepts(accept, candidate)) {
                coding = candidate;
                file = std::move(sibling);
                st = sst;
            }
        }
    }

    const std::string tag = entityTag(st, coding);
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    // A content-hashed name is a new name for new content: cached for good. Every other file
    // is asked for again each time and gets a cheap 304 while it is unchanged.
    res.set_header("Cache-Control",
                   isContentHashed(name) ? "public, max-age=31536000, immutable" : "no-cache");
    res.set_header("ETag", tag);
    if (hasSibling) res.set_header("Vary", "Accept-Encoding");
    if (matchesTag(req.get_header_value("If-None-Match"), tag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_header("Content-Type", contentType(name));
    if (!coding.empty()) res.set_header("Content-Encoding", coding);

    off_t first = 0;
    off_t length = st.st_size;
    if (coding.empty()) {
        res.set_header("Accept-Ranges", "bytes");
        // A range of an older copy would mix two files: If-Range must name this one.
        std::string ifRange = req.get_header_value("If-Range");
        ByteRange range = req.has_header("Range") && (ifRange.empty() || ifRange == tag)
                              ? parseRange(req.get_header_value("Range"), st.st_size)
                              : ByteRange{};
        if (range.kind == ByteRange::Unsatisfiable) {
            res.status = 416;
            res.headers.erase("Cache-Control");
            res.set_header("Cache-Control", "no-store");
            res.headers.erase("Content-Type");
            res.set_header("Content-Range", "bytes */" + std::to_string(st.st_size));
            res.set_content("Range Not Satisfiable\n", "text/plain; charset=UTF-8");
            return;
        }
        if (range.kind == ByteRange::Satisfiable) {
            res.status = 206;
            first = range.first;
            length = range.last - range.first + 1;
            res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" +
                                                std::to_string(st.st_size));
        }
    }
    // The length is the opened file's own (fstat above), and exactly that many bytes go out;
    // the server cuts the answer off if the file changes before its last byte.
    extras.file = std::move(file);
    extras.fileOffset = first;
    extras.fileLength = length;
    extras.fileSize = st.st_size;
    extras.fileModifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                            static_cast<long long>(st.st_mtim.tv_nsec);
}

} // namespace infosrv
