#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace eng {

class Log;

// The persistent store of 32-bit ints and texts. One JSON file in the data folder.
// Every save writes a temp file (created afresh, never through a link), fsyncs it, renames
// it over the old one and fsyncs the folder; the previous good file stays as
// "<file>.bak". A file that cannot be used (does not parse, is larger or deeper than any
// real save, is not a regular file, cannot be read) is never overwritten: it is left in
// place or moved aside, the backup is tried, and the store says so in the log. A file of
// the right shape with a bad value in it (a text where an int goes, a fraction, a number
// beyond 32 bits) loses that value alone: it is left out with a log line naming its key,
// the rest loads, and a copy of the whole file is kept aside.
// Writes mark the store dirty; the world saves it at the end of a frame with changes and
// at quit; flush() saves at once. A save that fails keeps the data dirty and is retried
// after a pause that grows up to kMaxRetryPause; the failure is logged once, and so is
// the recovery. saveFailing() and failureSpells() tell the game, so the player hears of it.
// The constructor only remembers the path; load() reads the file (again).
class KeyValueStore {
  public:
    KeyValueStore(std::string filePath, Log* log);
    bool hasKey(const std::string& key) const;
    bool hasInt(const std::string& key) const { return ints_.count(key) != 0; }
    bool hasString(const std::string& key) const { return texts_.count(key) != 0; }
    std::int32_t getInt(const std::string& key, std::int32_t fallback = 0) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    void setInt(const std::string& key, std::int32_t value);
    void setString(const std::string& key, const std::string& value);
    // Saves now if anything changed since the last save. Returns false if the write failed.
    bool flush();
    // Saves now if anything changed (at quit: whatever the pause).
    bool saveIfDirty() { return dirty_ ? flush() : true; }
    // The end-of-frame save: after a failed save it waits before trying again, first
    // kFirstRetryPause seconds, then twice as long each time up to kMaxRetryPause.
    // `now` is the game's clock in seconds.
    bool saveIfDirty(double now);
    bool dirty() const { return dirty_; }
    void load();
    nlohmann::json dump() const; // {"ints":{...},"texts":{...}}
    const std::string& filePath() const { return path_; }

    // How the log names the store and a document kept aside: the file's path unless set
    // (the browser's store is a localStorage key; its file is only the module's copy).
    void setNames(std::string storeName, std::string asideName) {
        name_ = std::move(storeName);
        asideName_ = std::move(asideName);
    }
    const std::string& name() const { return name_.empty() ? path_ : name_; }

    // Keeps a copy of the document as it was loaded beside it (once per load), for a reader
    // that found a value it cannot use and replaces it. `why` goes to the log.
    void keepLoadedAside(const std::string& why);

    // True from a failed save until a save gets through again: the file could not be
    // written, or the layer that carries it further (reportCarried) could not take it.
    bool saveFailing() const { return failures_ > 0 || carryFailing_; }
    // How many runs of failed saves there have been; each starts with a failure after a
    // success (or at the first save), so a caller can tell a new one from the same one.
    int failureSpells() const { return spells_; }
    // Counts the calls that may have changed the store's files (a save tried, a load, a copy
    // kept aside): a reader of the files needs to look again only when it has moved.
    std::uint64_t fileChanges() const { return fileChanges_; }
    // Where the saved file is copied on to where it really lasts (the browser's storage),
    // that copy's outcome.
    void reportCarried(bool ok);

    // Far above any real save (a few kilobytes, nested two deep); a larger or deeper file is
    // treated as damaged without being parsed.
    static constexpr std::size_t kMaxFileBytes = 16 << 20;
    static constexpr int kMaxDepth = 16;
    static constexpr double kFirstRetryPause = 0.5;
    static constexpr double kMaxRetryPause = 8;

    // Tests watch or fail the store's file operations through this: it is called before
    // each one with the operation's name ("open", "write", "fsync", "close", "rename",
    // "link", "unlink", "fsyncdir") and its path (for "rename" and "link" the target); a
    // non-zero result fails the operation with that errno value.
    using FileHook = std::function<int(std::string_view op, const std::string& path)>;
    void setFileHook(FileHook hook) { hook_ = std::move(hook); }

  private:
    std::string path_;
    Log* log_;
    std::map<std::string, std::int32_t> ints_;
    std::map<std::string, std::string> texts_;
    bool dirty_ = false;
    // False when the file on disk is not one we loaded or wrote (unreadable, or damaged and
    // stuck in place): it must not become the backup.
    bool mainIsGood_ = true;
    // A run of failed saves: how many, and when the next end-of-frame save may try.
    int failures_ = 0;
    double retryPause_ = 0;
    double retryAt_ = 0;
    FileHook hook_;
    std::string name_;
    std::string asideName_;
    // The loaded document's text, for keepLoadedAside, and whether it has been kept.
    std::string loadedText_;
    bool loadedKeptAside_ = false;
    // The file on disk holds bad values (kept aside): it must not become the backup.
    bool mainHasBadValues_ = false;
    bool carryFailing_ = false;
    bool spellOpen_ = false;
    int spells_ = 0;
    std::uint64_t fileChanges_ = 0;
    void noteHealth();
    std::string shownAside(const std::string& target) const;
};

} // namespace eng
