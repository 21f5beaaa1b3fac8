#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace eng {

class Log;

// The persistent store of 32-bit ints and texts. One JSON file in the data folder.
// Every save writes a temp file, fsyncs it, renames it over the old one and fsyncs the
// folder; the previous good file stays as "<file>.bak". A file that does not parse is
// moved aside (never overwritten), the backup is tried, and the store says so in the log.
// Writes mark the store dirty; the world saves it at the end of a frame with changes and
// at quit; flush() saves at once.
// The constructor only remembers the path; load() reads the file (again).
class KeyValueStore {
  public:
    KeyValueStore(std::string filePath, Log* log);
    bool hasKey(const std::string& key) const;
    std::int32_t getInt(const std::string& key, std::int32_t fallback = 0) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    void setInt(const std::string& key, std::int32_t value);
    void setString(const std::string& key, const std::string& value);
    // Saves now if anything changed since the last save. Returns false if the write failed.
    bool flush();
    bool saveIfDirty() { return dirty_ ? flush() : true; }
    bool dirty() const { return dirty_; }
    void load();
    nlohmann::json dump() const; // {"ints":{...},"texts":{...}}
    const std::string& filePath() const { return path_; }

  private:
    std::string path_;
    Log* log_;
    std::map<std::string, std::int32_t> ints_;
    std::map<std::string, std::string> texts_;
    bool dirty_ = false;
    // False when the file on disk is not one we loaded or wrote (unreadable, or damaged and
    // stuck in place): it must not become the backup.
    bool mainIsGood_ = true;
};

} // namespace eng
