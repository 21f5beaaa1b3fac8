#pragma once
#include "engine/RetryPause.h"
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
// More than one copy of the game may keep the same store: two processes on one data folder,
// two tabs of one page. So a save never simply replaces what another copy saved since: it
// reads the stored document again and merges (see MergeRule), all under a lock on a file
// beside the store ("<file>.lock", flock), which the load takes too.
class KeyValueStore {
  public:
    // What the store holds, as a merge sees it.
    struct Values {
        std::map<std::string, std::int32_t> ints;
        std::map<std::string, std::string> texts;
        bool operator==(const Values&) const = default;
    };
    // How this store's values meet a document another copy saved. The store starts from
    // its own values, takes the other's value of every key it has not written since it last
    // read or saved the document (the last written value wins) and of every key it lacks;
    // the game's rule then settles the keys where both count (`mine` and `theirs` as they
    // were, `merged` what the store is to hold). The engine knows no key of the game.
    using MergeRule = std::function<void(const Values& mine, const Values& theirs, Values& merged)>;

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

    void setMergeRule(MergeRule rule) { mergeRule_ = std::move(rule); }
    // Called after a merge changed what the store holds (another copy's values came in),
    // so the game can show them.
    void setTakenInListener(std::function<void()> listener) { takenIn_ = std::move(listener); }
    // Takes in a document another copy saved, given as its text (the browser's storage
    // holds it, not the store's file). `newer`: it was saved after the one this store last
    // read or wrote, so its values of keys this store has not written win; otherwise (an
    // older copy) only keys this store lacks and the game's rule take anything from it.
    // The store is dirty afterwards when it holds anything the document lacks. A document
    // that does not parse is refused (false, with a log line naming `from`) and kept aside;
    // a bad value in one is left out, and the document kept aside.
    bool takeIn(const std::string& text, bool newer, const std::string& from);
    // The store's file is not where its document lasts: another layer carries each saved
    // document on (the browser's storage), and says with markShared(writeMark() as it was
    // when it read the file) when one got there. Until then this store's writes stay its
    // own in a merge, though the file has them.
    void setCarried(bool on) { carried_ = on; }
    std::uint64_t writeMark() const { return writeSeq_; }
    void markShared(std::uint64_t upTo);
    // The lock file beside the store (on by default). The browser's store lives in one
    // tab's memory, whose page serialises the tabs' writes itself.
    void setFolderLock(bool on) { folderLock_ = on; }
    // How long a load or save waits for another copy to finish its own before it gives up
    // (a save is then retried like any failed one).
    static constexpr double kLockWait = 2.0;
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
    static constexpr double kFirstRetryPause = RetryPause::kFirst;
    static constexpr double kMaxRetryPause = RetryPause::kLongest;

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
    RetryPause retry_;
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
    // Keys written since the store last read or saved its document: these are this copy's
    // own, the rest may take another copy's newer values.
    std::map<std::string, std::uint64_t> written_; // key -> writeSeq_ of its last write
    std::uint64_t writeSeq_ = 0;
    bool carried_ = false;
    // The document's text as this store last read or wrote it: a save that finds another
    // text in the file merges it first.
    std::string syncedText_;
    MergeRule mergeRule_;
    std::function<void()> takenIn_;
    bool folderLock_ = true;
    bool lockWarned_ = false;
    void noteHealth();
    std::string shownAside(const std::string& target) const;
    bool merge(const Values& theirs, bool newer);
    void mergeFile();
    void keepAside(const std::string& text, const std::string& why);
    int lockFolder(bool& timedOut);
};

} // namespace eng
