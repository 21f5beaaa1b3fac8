#pragma once
#include <string>
#include <sys/types.h>

namespace eng {

class Log;

// Keeps the game's store in the page's localStorage. The store itself is the desktop's
// (one JSON document, written at the end of a frame with changes, an unreadable one moved
// aside and the backup tried), working on a file in the module's memory file system; this
// copies the document from localStorage into that file before the store loads, and back
// after every save. A document the store had to move aside because it did not parse is
// kept under a second key ("<key>.unreadable") and logged, never overwritten unseen.
class LocalStorageMirror {
  public:
    LocalStorageMirror(std::string key, std::string filePath, Log& log)
        : key_(std::move(key)), path_(std::move(filePath)), log_(log) {}
    // Puts the stored document (if any) where the store will read it.
    void restore();
    // After a frame: copies a newly saved document (and a moved-aside one) to localStorage.
    void sync();
    const std::string& key() const { return key_; }

  private:
    std::string key_;
    std::string path_;
    Log& log_;
    ino_t savedInode_ = 0;
    off_t savedSize_ = -1;
    bool failing_ = false;
};

} // namespace eng
