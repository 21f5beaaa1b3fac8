#include "engine/KeyValueStore.h"

#include "engine/JsonReader.h"
#include "engine/Log.h"
#include "engine/Paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace eng {

namespace {

using nlohmann::json;

std::string errnoText() {
    return std::strerror(errno);
}

// The store's file operations, each first offered to the test hook.
struct Files {
    const KeyValueStore::FileHook& hook;

    bool allowed(std::string_view op, const std::string& path) const {
        if (!hook) return true;
        int e = hook(op, path);
        if (e == 0) return true;
        errno = e;
        return false;
    }
    int open(const std::string& path, int flags, mode_t mode = 0) const {
        return allowed("open", path) ? ::open(path.c_str(), flags, mode) : -1;
    }
    bool writeAll(int fd, const std::string& path, const std::string& data) const {
        if (!allowed("write", path)) return false;
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool fsync(int fd, const std::string& path) const {
        return allowed("fsync", path) && ::fsync(fd) == 0;
    }
    bool close(int fd, const std::string& path) const {
        bool ok = allowed("close", path);
        int saved = errno;
        if (::close(fd) != 0) return false;
        errno = saved;
        return ok;
    }
    bool rename(const std::string& from, const std::string& to) const {
        return allowed("rename", to) && ::rename(from.c_str(), to.c_str()) == 0;
    }
    bool link(const std::string& from, const std::string& to) const {
        return allowed("link", to) && ::link(from.c_str(), to.c_str()) == 0;
    }
    bool unlink(const std::string& path) const {
        return allowed("unlink", path) && ::unlink(path.c_str()) == 0;
    }
    bool fsyncDir(const std::string& dir) const {
        if (!allowed("fsyncdir", dir)) return false;
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }
};

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

struct ReadResult {
    enum Kind { Ok, Missing, Unreadable, TooLarge } kind = Ok;
    std::string text;
    std::string why; // for Unreadable and TooLarge
};

// Reads a whole file of at most `cap` bytes. Opens without blocking, so a FIFO in its place
// cannot hang the start, and reads only regular files; never reads more than cap + 1 bytes.
ReadResult readCapped(const std::string& path, std::size_t cap) {
    ReadResult r;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.kind = errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
        r.why = errnoText();
        return r;
    }
    auto done = [&](ReadResult::Kind kind, std::string why) {
        ::close(fd);
        r.kind = kind;
        r.why = std::move(why);
        if (kind != ReadResult::Ok) r.text.clear();
        return r;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return done(ReadResult::Unreadable, errnoText());
    if (!S_ISREG(st.st_mode))
        return done(ReadResult::Unreadable,
                    std::string("it is ") + kindOf(st.st_mode) + ", not a regular file");
    const std::string tooLarge = "larger than " + std::to_string(cap >> 20) + " MiB";
    if (static_cast<std::uintmax_t>(st.st_size) > cap) return done(ReadResult::TooLarge, tooLarge);
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done(ReadResult::Unreadable, errnoText());
        if (n == 0) break;
        r.text.append(buf, static_cast<std::size_t>(n));
        if (r.text.size() > cap) return done(ReadResult::TooLarge, tooLarge); // it grew
    }
    return done(ReadResult::Ok, "");
}

// Creates a new file for writing, exclusively and never through a link. A name already
// there (a temp file left by a save that was cut short, or a link planted in its place)
// is removed - the name, never what it points to - and the file made afresh.
int createFresh(const Files& files, const std::string& path, Log* log) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = files.open(path, flags, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (!files.unlink(path)) return -1;
    if (log) log->line("Store: removed the stale " + path);
    return files.open(path, flags, 0644);
}

// Copies a file to a new file dest and fsyncs the copy.
bool copyFile(const Files& files, const std::string& from, const std::string& dest, Log* log) {
    ReadResult data = readCapped(from, KeyValueStore::kMaxFileBytes);
    if (data.kind != ReadResult::Ok) return false;
    int fd = createFresh(files, dest, log);
    if (fd < 0) return false;
    bool ok = files.writeAll(fd, dest, data.text) && files.fsync(fd, dest);
    ok = files.close(fd, dest) && ok;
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
    // Values that cannot be what the game wrote (a text where an int goes, a fraction, a
    // number beyond 32 bits): each is left out and named here, the rest loads.
    std::vector<std::string> badValues;
};

// A short, safe picture of a bad value for the log.
std::string shown(const json& value) {
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// Checks the document's shape: a deviation there makes the whole file unusable. A single
// value of the wrong kind only loses that value.
std::optional<Parsed> parseStore(const std::string& text, std::string& why) {
    std::optional<json> parsed =
        parseJsonCapped(text, KeyValueStore::kMaxFileBytes, KeyValueStore::kMaxDepth);
    if (!parsed) {
        why = "not valid JSON, or nested deeper than " + std::to_string(KeyValueStore::kMaxDepth);
        return std::nullopt;
    }
    json& doc = *parsed;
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
            out.badValues.push_back("\"" + key + "\" is not a 32-bit integer (" + shown(value) +
                                    ")");
            continue;
        }
        out.ints[key] = static_cast<std::int32_t>(value.get<std::int64_t>());
    }
    for (const auto& [key, value] : texts->items()) {
        if (!value.is_string()) {
            out.badValues.push_back("\"" + key + "\" is not a text (" + shown(value) + ")");
            continue;
        }
        out.texts[key] = value.get<std::string>();
    }
    return out;
}

// Writes a copy of a document under a new name beside it, never over an existing file.
// Returns the new name or "".
std::string copyAside(const Files& files, const std::string& path, const std::string& text) {
    const std::string base = path + ".corrupt-" + timestamp();
    for (int i = 0; i < 1000; ++i) {
        std::string target = i == 0 ? base : base + "-" + std::to_string(i);
        int fd = files.open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        bool ok = files.writeAll(fd, target, text) && files.fsync(fd, target);
        ok = files.close(fd, target) && ok;
        if (ok) return target;
        files.unlink(target);
        return {};
    }
    return {};
}

// Holds the lock file's lock until it goes out of scope.
struct LockHold {
    int fd = -1;
    LockHold() = default;
    explicit LockHold(int f) : fd(f) {}
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
    ~LockHold() {
        if (fd < 0) return;
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
};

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
    written_[key] = ++writeSeq_;
    dirty_ = true;
}

void KeyValueStore::setString(const std::string& key, const std::string& value) {
    auto it = texts_.find(key);
    if (it != texts_.end() && it->second == value && ints_.count(key) == 0) return;
    texts_[key] = value;
    ints_.erase(key);
    written_[key] = ++writeSeq_;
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

void KeyValueStore::noteHealth() {
    if (saveFailing()) {
        if (!spellOpen_) ++spells_;
        spellOpen_ = true;
    } else {
        spellOpen_ = false;
    }
}

void KeyValueStore::reportCarried(bool ok) {
    carryFailing_ = !ok;
    noteHealth();
}

std::string KeyValueStore::shownAside(const std::string& target) const {
    return asideName_.empty() ? target : asideName_;
}

// Another copy of the game saves under the same lock, so its read, merge and write never
// interleave with ours. Without a lock file (a read-only folder, a file system without
// locks) the store goes on alone, as before there were two copies: it says so once.
int KeyValueStore::lockFolder(bool& timedOut) {
    timedOut = false;
    if (!folderLock_) return -1;
    const std::string lockPath = path_ + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    auto alone = [&](const std::string& why) {
        if (!lockWarned_ && log_)
            log_->line("Store: cannot lock " + lockPath + " (" + why + "); going on without it");
        lockWarned_ = true;
        if (fd >= 0) ::close(fd);
        return -1;
    };
    if (fd < 0) {
        if (errno == ENOENT) return -1; // no folder yet: nothing stored to share
        return alone(errnoText());
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLockWait);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return alone(errnoText());
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            timedOut = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void KeyValueStore::keepAside(const std::string& text, const std::string& why) {
    ++fileChanges_;
    const Files files{hook_};
    std::string aside = copyAside(files, path_, text);
    if (!log_) return;
    if (aside.empty())
        log_->line("Store: " + why + "; could not keep a copy of it aside (" + errnoText() + ")");
    else
        log_->line("Store: " + why + "; kept a copy of it as " + shownAside(aside));
}

void KeyValueStore::markShared(std::uint64_t upTo) {
    for (auto it = written_.begin(); it != written_.end();)
        it = it->second <= upTo ? written_.erase(it) : std::next(it);
}

bool KeyValueStore::merge(const Values& theirs, bool newer) {
    Values mine{ints_, texts_};
    Values merged = mine;
    auto take = [&](const std::string& key) {
        return !hasKey(key) || (newer && written_.count(key) == 0);
    };
    for (const auto& [key, value] : theirs.ints)
        if (take(key)) {
            merged.texts.erase(key);
            merged.ints[key] = value;
        }
    for (const auto& [key, value] : theirs.texts)
        if (take(key)) {
            merged.ints.erase(key);
            merged.texts[key] = value;
        }
    if (mergeRule_) mergeRule_(mine, theirs, merged);
    if (merged == mine) return false;
    ints_ = std::move(merged.ints);
    texts_ = std::move(merged.texts);
    if (takenIn_) takenIn_();
    return true;
}

// Under the lock, before a save: the file as it is now. Unchanged since this store read or
// wrote it, there is nothing to do; saved by another copy, it is merged; damaged, it is
// moved aside by the save like one found at load.
void KeyValueStore::mergeFile() {
    ReadResult read = readCapped(path_, kMaxFileBytes);
    if (read.kind == ReadResult::Missing) return;
    if (read.kind == ReadResult::Ok && read.text == syncedText_) return;
    if (read.kind == ReadResult::Unreadable) {
        mainIsGood_ = false;
        return;
    }
    std::string why = read.why;
    std::optional<Parsed> parsed;
    if (read.kind == ReadResult::Ok) parsed = parseStore(read.text, why);
    if (!parsed) {
        if (mainIsGood_ && log_)
            log_->line("Store: " + name() + " changed since it was read and is corrupt (" + why +
                       ")");
        mainIsGood_ = false;
        return;
    }
    mainIsGood_ = true;
    mainHasBadValues_ = !parsed->badValues.empty();
    if (mainHasBadValues_) {
        if (log_)
            for (const std::string& bad : parsed->badValues)
                log_->line("Store: " + name() + ": " + bad + "; treated as missing");
        keepAside(read.text, "the document another copy saved has bad values");
    }
    if (log_) log_->line("Store: " + name() + " was saved by another copy of the game; merged");
    merge({std::move(parsed->ints), std::move(parsed->texts)}, true);
}

bool KeyValueStore::takeIn(const std::string& text, bool newer, const std::string& from) {
    std::string why;
    std::optional<Parsed> parsed = parseStore(text, why);
    if (!parsed) {
        if (log_) log_->line("Store: " + from + " is corrupt (" + why + "); nothing taken from it");
        keepAside(text, from + " is corrupt");
        return false;
    }
    if (!parsed->badValues.empty()) {
        if (log_)
            for (const std::string& bad : parsed->badValues)
                log_->line("Store: " + from + ": " + bad + "; treated as missing");
        keepAside(text, from + " has bad values");
    }
    Values theirs{std::move(parsed->ints), std::move(parsed->texts)};
    merge(theirs, newer);
    // Whatever the document lacks is saved, so the other copy takes it in in turn.
    if (!(Values{ints_, texts_} == theirs)) dirty_ = true;
    return true;
}

bool KeyValueStore::flush() {
    if (!dirty_) return true;
    ++fileChanges_;
    const Files files{hook_};
    auto fail = [&](const std::string& what) {
        // Once per run of failures: a full disk or a read-only folder fails every try.
        if (++failures_ == 1 && log_)
            log_->line("Store: could not save " + name() + ": " + what +
                       "; keeping the data in memory and trying again");
        noteHealth();
        return false;
    };
    const std::string dir = parentDir(path_);
    if (!makeDirs(dir)) return fail("cannot create the folder " + dir + " (" + errnoText() + ")");
    bool lockTimedOut = false;
    LockHold lock(lockFolder(lockTimedOut));
    if (lockTimedOut)
        return fail("another copy of the game has held " + path_ + ".lock for " +
                    std::to_string(static_cast<int>(kLockWait)) + " s");
    mergeFile();
    if (!mainIsGood_ && fileExists(path_)) {
        // A file we could not load is still in place: move it aside first, never replace it.
        std::string aside = moveAside(path_);
        if (aside.empty()) return fail("cannot move the unreadable " + path_ + " aside");
        if (log_) log_->line("Store: moved the unreadable " + name() + " to " + shownAside(aside));
        mainIsGood_ = true;
    }

    // Invalid UTF-8 in a text is replaced rather than thrown over.
    const std::string text = dump().dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const std::string tmp = path_ + ".tmp";
    int fd = createFresh(files, tmp, log_);
    if (fd < 0) return fail("cannot create " + tmp + " (" + errnoText() + ")");
    if (!files.writeAll(fd, tmp, text) || !files.fsync(fd, tmp)) {
        std::string why = errnoText();
        ::close(fd);
        files.unlink(tmp);
        return fail("cannot write " + tmp + " (" + why + ")");
    }
    if (!files.close(fd, tmp)) {
        std::string why = errnoText();
        files.unlink(tmp);
        return fail("cannot write " + tmp + " (" + why + ")");
    }

    // Keep the file we are about to replace as the backup, if it is one we know is good.
    // A hard link under a temp name, renamed over the old backup, never leaves a moment
    // without some good backup.
    if (mainIsGood_ && !mainHasBadValues_ && fileExists(path_)) {
        const std::string bak = path_ + ".bak";
        const std::string bakTmp = bak + ".tmp";
        if (fileExists(bakTmp)) files.unlink(bakTmp);
        bool linked = files.link(path_, bakTmp) || copyFile(files, path_, bakTmp, log_);
        if (!linked || !files.rename(bakTmp, bak)) {
            std::string why = errnoText();
            files.unlink(bakTmp);
            if (log_) log_->line("Store: could not refresh the backup " + bak + " (" + why + ")");
        }
    }

    if (!files.rename(tmp, path_)) {
        std::string why = errnoText();
        files.unlink(tmp);
        return fail("cannot replace the file (" + why + ")");
    }
    if (!files.fsyncDir(dir) && log_) log_->line("Store: could not sync the folder " + dir);
    mainIsGood_ = true;
    mainHasBadValues_ = false;
    dirty_ = false;
    if (!carried_) written_.clear();
    syncedText_ = text;
    if (failures_ > 0 && log_)
        log_->line("Store: saved " + name() + " again after " + std::to_string(failures_) +
                   (failures_ == 1 ? " failed try" : " failed tries"));
    failures_ = 0;
    retry_.succeeded();
    noteHealth();
    return true;
}

bool KeyValueStore::saveIfDirty(double now) {
    if (!dirty_) return true;
    if (failures_ > 0 && retry_.waiting(now)) return false;
    if (flush()) return true;
    retry_.failed(now);
    return false;
}

void KeyValueStore::keepLoadedAside(const std::string& why) {
    if (loadedKeptAside_ || loadedText_.empty()) return;
    ++fileChanges_;
    const Files files{hook_};
    std::string aside = copyAside(files, path_, loadedText_);
    if (aside.empty()) {
        if (log_)
            log_->line("Store: " + why + "; could not keep a copy of " + name() + " aside (" +
                       errnoText() + ")");
        return;
    }
    loadedKeptAside_ = true;
    mainHasBadValues_ = true;
    if (log_)
        log_->line("Store: " + why + "; kept a copy of " + name() + " as " + shownAside(aside));
}

void KeyValueStore::load() {
    ++fileChanges_;
    ints_.clear();
    texts_.clear();
    dirty_ = false;
    mainIsGood_ = true;
    mainHasBadValues_ = false;
    loadedText_.clear();
    loadedKeptAside_ = false;
    written_.clear();
    syncedText_.clear();
    const std::string bak = path_ + ".bak";
    // A copy saving at this moment finishes first; reading alone is safe (saves replace the
    // file whole), so a lock held too long only costs a line.
    bool lockTimedOut = false;
    LockHold lock(lockFolder(lockTimedOut));
    if (lockTimedOut && log_)
        log_->line("Store: another copy of the game holds " + path_ + ".lock; loading anyway");

    // Loads a parsed document; a bad value is left out and named, and the document as it
    // was is kept aside before anything replaces it.
    auto take = [&](Parsed& parsed, const std::string& from, const std::string& text) {
        ints_ = std::move(parsed.ints);
        texts_ = std::move(parsed.texts);
        loadedText_ = text;
        syncedText_ = text;
        if (parsed.badValues.empty()) return;
        if (log_)
            for (const std::string& bad : parsed.badValues)
                log_->line("Store: " + from + ": " + bad + "; treated as missing");
        keepLoadedAside(std::to_string(parsed.badValues.size()) +
                        (parsed.badValues.size() == 1 ? " value" : " values") + " left out");
        dirty_ = true; // the next save writes the document without them
    };

    auto useBackup = [&](const std::string& reason) {
        ReadResult read = readCapped(bak, kMaxFileBytes);
        if (read.kind == ReadResult::Missing || read.kind == ReadResult::Unreadable) {
            if (log_)
                log_->line("Store: " + reason + "; no usable backup" +
                           (read.kind == ReadResult::Unreadable ? " (" + read.why + ")" : "") +
                           ", starting with an empty store");
            return;
        }
        std::string why = read.why;
        std::optional<Parsed> parsed;
        if (read.kind == ReadResult::Ok) parsed = parseStore(read.text, why);
        if (!parsed) {
            std::string aside = moveAside(bak);
            if (log_) {
                log_->line("Store: " + reason + "; the backup " + bak + " is also unusable (" +
                           why + ")" + (aside.empty() ? "" : ", moved it to " + aside) +
                           "; starting with an empty store");
            }
            return;
        }
        if (log_) log_->line("Store: " + reason + "; loaded the backup " + bak);
        take(*parsed, bak, read.text);
        dirty_ = true; // write the recovered data back as the main file at the next save
    };

    ReadResult read = readCapped(path_, kMaxFileBytes);
    if (read.kind == ReadResult::Missing) {
        // First start, or an earlier load moved a damaged file aside.
        if (fileExists(bak)) useBackup(name() + " is missing");
        return;
    }
    if (read.kind == ReadResult::Unreadable) {
        // Unreadable or not a file at all (a FIFO, a folder): leave it alone and never
        // link it over the backup.
        mainIsGood_ = false;
        if (log_) log_->line("Store: cannot read " + name() + " (" + read.why + ")");
        useBackup("cannot read " + name());
        return;
    }
    std::string why = read.why;
    std::optional<Parsed> parsed;
    if (read.kind == ReadResult::Ok) parsed = parseStore(read.text, why);
    if (parsed) {
        take(*parsed, name(), read.text);
        return;
    }
    // Damaged, or too large to be a save of ours: moved aside, never deleted.
    std::string aside = moveAside(path_);
    if (aside.empty()) {
        mainIsGood_ = false;
        useBackup(name() + " is corrupt (" + why + ") and could not be moved aside (" +
                  errnoText() + ")");
        return;
    }
    useBackup(name() + " is corrupt (" + why + "), moved it to " + shownAside(aside));
}

} // namespace eng
