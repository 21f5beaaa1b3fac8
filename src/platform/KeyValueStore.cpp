#include "platform/KeyValueStore.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

using nlohmann::json;

std::string errnoText() {
    return std::strerror(errno);
}

// Reads a whole file. nullopt with errno set when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool fsyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies a file to dest (created or truncated) and fsyncs the copy.
bool copyFile(const std::string& from, const std::string& dest) {
    std::optional<std::string> data = readFile(from);
    if (!data) return false;
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, *data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char buf[32] = "unknown";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Moves a damaged file out of the way under a name that is not taken yet; never replaces
// an existing file (link() fails on an existing name). Returns the new name or "".
std::string moveAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + timestamp();
    for (int i = 0; i < 1000; ++i) {
        std::string target = i == 0 ? base : base + "-" + std::to_string(i);
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return target;
        }
        if (errno == EEXIST) continue;
        // Filesystems without hard links: check the name is free, then rename.
        if (fileExists(target)) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        return {};
    }
    return {};
}

struct Parsed {
    std::map<std::string, std::int32_t> ints;
    std::map<std::string, std::string> texts;
};

// Checks the whole shape; any deviation makes the file unusable rather than half-loaded.
std::optional<Parsed> parseStore(const std::string& text, std::string& why) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        why = "not valid JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    for (const auto& [key, value] : doc.items()) {
        if (key != "ints" && key != "texts") {
            why = "unexpected entry \"" + key + "\"";
            return std::nullopt;
        }
    }
    auto ints = doc.find("ints");
    auto texts = doc.find("texts");
    if (ints == doc.end() || !ints->is_object() || texts == doc.end() || !texts->is_object()) {
        why = "\"ints\" and \"texts\" must both be objects";
        return std::nullopt;
    }
    Parsed out;
    for (const auto& [key, value] : ints->items()) {
        bool fits = false;
        if (value.is_number_unsigned()) {
            fits = value.get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        } else if (value.is_number_integer()) {
            std::int64_t v = value.get<std::int64_t>();
            fits = v >= std::numeric_limits<std::int32_t>::min() &&
                   v <= std::numeric_limits<std::int32_t>::max();
        }
        if (!fits) {
            why = "int \"" + key + "\" is not a 32-bit integer";
            return std::nullopt;
        }
        out.ints[key] = static_cast<std::int32_t>(value.get<std::int64_t>());
    }
    for (const auto& [key, value] : texts->items()) {
        if (!value.is_string()) {
            why = "text \"" + key + "\" is not a string";
            return std::nullopt;
        }
        out.texts[key] = value.get<std::string>();
    }
    return out;
}

} // namespace

KeyValueStore::KeyValueStore(std::string filePath, Log* log)
    : path_(std::move(filePath)), log_(log) {}

bool KeyValueStore::hasKey(const std::string& key) const {
    return ints_.count(key) != 0 || texts_.count(key) != 0;
}

std::int32_t KeyValueStore::getInt(const std::string& key, std::int32_t fallback) const {
    auto it = ints_.find(key);
    return it == ints_.end() ? fallback : it->second;
}

std::string KeyValueStore::getString(const std::string& key, const std::string& fallback) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? fallback : it->second;
}

// A key holds one value: writing it as an int drops an earlier text of the same name.
void KeyValueStore::setInt(const std::string& key, std::int32_t value) {
    auto it = ints_.find(key);
    if (it != ints_.end() && it->second == value && texts_.count(key) == 0) return;
    ints_[key] = value;
    texts_.erase(key);
    dirty_ = true;
}

void KeyValueStore::setString(const std::string& key, const std::string& value) {
    auto it = texts_.find(key);
    if (it != texts_.end() && it->second == value && ints_.count(key) == 0) return;
    texts_[key] = value;
    ints_.erase(key);
    dirty_ = true;
}

nlohmann::json KeyValueStore::dump() const {
    json doc = {{"ints", json::object()}, {"texts", json::object()}};
    for (const auto& [k, v] : ints_)
        doc["ints"][k] = v;
    for (const auto& [k, v] : texts_)
        doc["texts"][k] = v;
    return doc;
}

bool KeyValueStore::flush() {
    if (!dirty_) return true;
    auto fail = [&](const std::string& what) {
        if (log_)
            log_->line("Store: could not save " + path_ + ": " + what +
                       "; keeping the data in memory");
        return false;
    };
    const std::string dir = parentDir(path_);
    if (!makeDirs(dir)) return fail("cannot create the folder " + dir + " (" + errnoText() + ")");
    if (!mainIsGood_ && fileExists(path_)) {
        // A file we could not load is still in place: move it aside first, never replace it.
        std::string aside = moveAside(path_);
        if (aside.empty()) return fail("cannot move the unreadable " + path_ + " aside");
        if (log_) log_->line("Store: moved the unreadable " + path_ + " to " + aside);
        mainIsGood_ = true;
    }

    // Invalid UTF-8 in a text is replaced rather than thrown over.
    const std::string text = dump().dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create " + tmp + " (" + errnoText() + ")");
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        std::string why = errnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp + " (" + why + ")");
    }
    if (::close(fd) != 0) {
        std::string why = errnoText();
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp + " (" + why + ")");
    }

    // Keep the file we are about to replace as the backup, if it is one we know is good.
    // A hard link under a temp name, renamed over the old backup, never leaves a moment
    // without some good backup.
    if (mainIsGood_ && fileExists(path_)) {
        const std::string bak = path_ + ".bak";
        const std::string bakTmp = bak + ".tmp";
        ::unlink(bakTmp.c_str());
        bool linked = ::link(path_.c_str(), bakTmp.c_str()) == 0 || copyFile(path_, bakTmp);
        if (!linked || ::rename(bakTmp.c_str(), bak.c_str()) != 0) {
            ::unlink(bakTmp.c_str());
            if (log_)
                log_->line("Store: could not refresh the backup " + bak + " (" + errnoText() + ")");
        }
    }

    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::string why = errnoText();
        ::unlink(tmp.c_str());
        return fail("cannot replace the file (" + why + ")");
    }
    if (!fsyncDir(dir) && log_) log_->line("Store: could not sync the folder " + dir);
    mainIsGood_ = true;
    dirty_ = false;
    return true;
}

void KeyValueStore::load() {
    ints_.clear();
    texts_.clear();
    dirty_ = false;
    mainIsGood_ = true;
    const std::string bak = path_ + ".bak";

    auto useBackup = [&](const std::string& reason) {
        std::optional<std::string> text = readFile(bak);
        if (!text) {
            if (log_)
                log_->line("Store: " + reason + "; no usable backup, starting with an empty store");
            return;
        }
        std::string why;
        std::optional<Parsed> parsed = parseStore(*text, why);
        if (!parsed) {
            std::string aside = moveAside(bak);
            if (log_) {
                log_->line("Store: " + reason + "; the backup " + bak + " is also unusable (" +
                           why + ")" + (aside.empty() ? "" : ", moved it to " + aside) +
                           "; starting with an empty store");
            }
            return;
        }
        ints_ = std::move(parsed->ints);
        texts_ = std::move(parsed->texts);
        dirty_ = true; // write the recovered data back as the main file at the next save
        if (log_) log_->line("Store: " + reason + "; loaded the backup " + bak);
    };

    std::optional<std::string> text = readFile(path_);
    if (!text) {
        if (errno == ENOENT) {
            // First start, or an earlier load moved a damaged file aside.
            if (fileExists(bak)) useBackup(path_ + " is missing");
            return;
        }
        // Unreadable but present: leave it alone and never link it over the backup.
        mainIsGood_ = false;
        if (log_) log_->line("Store: cannot read " + path_ + " (" + errnoText() + ")");
        useBackup("cannot read " + path_);
        return;
    }
    std::string why;
    std::optional<Parsed> parsed = parseStore(*text, why);
    if (parsed) {
        ints_ = std::move(parsed->ints);
        texts_ = std::move(parsed->texts);
        return;
    }
    std::string aside = moveAside(path_);
    if (aside.empty()) {
        mainIsGood_ = false;
        useBackup(path_ + " is corrupt (" + why + ") and could not be moved aside (" + errnoText() +
                  ")");
        return;
    }
    useBackup(path_ + " is corrupt (" + why + "), moved it to " + aside);
}

} // namespace eng
