#pragma once
#include "engine/RetryPause.h"
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace eng {

class KeyValueStore;
class Log;

// Keeps the game's store in the page's storage. The store itself is the desktop's (one JSON
// document, written at the end of a frame with changes, an unreadable one moved aside and
// the backup tried), working on a file in the module's memory file system; this copies the
// document from the page into that file before the store loads, and back after every save.
// The page keeps it under a localStorage key, or in IndexedDB where localStorage has no
// room left (that write finishes later: done() brings its answer), and at start gives the
// newer of the two. Whether the document got anywhere is told to the store
// (reportCarried), so a save that reaches no storage at all is a failed save for the game.
// A document the store kept aside because it did not parse or held bad values is kept
// under a second key ("<key>.unreadable") and logged, never overwritten unseen.
// Other tabs of the game keep the same document. Before a document goes to the page, what
// another tab wrote since is taken into the store (its merge rule keeps every won cell), in
// the same task as the write; where the browser has a lock, each tab then looks again while
// it holds the lock, so the tabs' last reads and writes take turns. When another tab
// writes, this one takes that in at once (the page's storage event) and answers with a
// write of its own when it holds anything the other's lacks. In IndexedDB the read and the
// write share one transaction. At start the copy the generations did not pick is taken in
// too, so no copy's progress is lost to a wrong or damaged generation.
class LocalStorageMirror {
  public:
    LocalStorageMirror(std::string key, std::string filePath, Log& log)
        : key_(std::move(key)), path_(std::move(filePath)), log_(log) {}
    // Puts the stored document (if any) where the store will read it.
    void restore();
    // The store whose saves this carries (after restore(), once the store exists).
    void attach(KeyValueStore* store);
    // After the store's load: takes in the other copy (IndexedDB's or localStorage's).
    void takeInOtherCopy();
    // After a frame: copies a newly saved document (and a moved-aside one) to the page,
    // and asks for the tabs' lock to look again under it (locked()).
    void sync();
    // The page is going away: the document goes now, and no lock is asked for.
    void syncNow();
    // The page holds the tabs' lock for this tab: what the others wrote is taken in, and
    // written back if this tab holds more.
    void locked();
    // Another tab wrote the document.
    void changed();
    // The write to IndexedDB on its way found another tab's document there: it is merged
    // in, and the document to write instead is returned ("" to write the one on its way).
    std::string mergeIntoPending(const std::string& theirs);
    // The page's answer to a write that went to IndexedDB.
    void done(int id, bool ok, const std::string& why);
    const std::string& key() const { return key_; }

  private:
    void failed(const std::string& why);
    void carried(const char* where);
    void syncWith(bool now);
    void carry();
    void carryAside();
    void takeInCurrent();
    void logNotes();

    std::string key_;
    std::string path_;
    Log& log_;
    KeyValueStore* store_ = nullptr;
    std::uint64_t seenChanges_ = ~std::uint64_t{0}; // the store's fileChanges() last looked at
    ino_t savedInode_ = 0;
    off_t savedSize_ = -1;
    bool failing_ = false;
    bool inIndexedDb_ = false; // the newest copy went to IndexedDB
    // A write to IndexedDB on its way: its id and the document it carries.
    int pending_ = 0;
    ino_t pendingInode_ = 0;
    off_t pendingSize_ = -1;
    std::uint64_t pendingMark_ = 0; // the store's writeMark() it carries
    bool lockWaiting_ = false;
    std::string refusal_; // why localStorage refused it
    // After a write that reached no storage, the next waits as the store's saves do (in
    // seconds of real time).
    RetryPause retry_;
};

} // namespace eng
