#include "web/LocalStorageMirror.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Paths.h"
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <emscripten.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// clang-format off
EM_JS(char*, js_store_read, (const char* key), {
    var text = webPlatform.storeRead(UTF8ToString(key));
    if (text === null) return 0;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(int, js_store_read_from_indexeddb, (), {
    return webPlatform.storeSource === 'IndexedDB' ? 1 : 0;
});
EM_JS(char*, js_store_write, (const char* key, const char* text, int fallback), {
    var why = webPlatform.storeWrite(UTF8ToString(key), UTF8ToString(text), !!fallback);
    if (!why) return 0;
    var n = lengthBytesUTF8(why) + 1;
    var p = _malloc(n);
    stringToUTF8(why, p, n);
    return p;
});
EM_JS(char*, js_store_current, (const char* key), {
    var text = webPlatform.storeCurrent(UTF8ToString(key));
    if (text === null) return 0;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(char*, js_store_other, (const char* key), {
    var text = webPlatform.storeOther(UTF8ToString(key));
    if (text === null) return 0;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(char*, js_store_notes, (), {
    var text = webPlatform.storeNotes();
    if (!text) return 0;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(int, js_store_lock, (const char* key), {
    return webPlatform.storeLock(UTF8ToString(key));
});
// clang-format on

namespace eng {

namespace {

bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string takeWhy(char* why) {
    std::string out = why ? why : "";
    std::free(why);
    return out;
}

// The page's clock in seconds (real time, not the game's).
double realSeconds() {
    return emscripten_get_now() / 1000.0;
}

} // namespace

void LocalStorageMirror::logNotes() {
    std::string notes = takeWhy(js_store_notes());
    std::size_t at = 0;
    while (at < notes.size()) {
        std::size_t end = notes.find('\n', at);
        if (end == std::string::npos) end = notes.size();
        if (end > at) log_.line(notes.substr(at, end - at));
        at = end + 1;
    }
}

void LocalStorageMirror::restore() {
    makeDirs(parentDir(path_));
    char* text = js_store_read(key_.c_str());
    logNotes();
    if (!text) return; // a first start: the store begins empty
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::free(text);
    if (js_store_read_from_indexeddb()) {
        inIndexedDb_ = true;
        log_.line("Store: read the newer copy of localStorage key " + key_ +
                  " from IndexedDB (localStorage had no room for it)");
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        savedInode_ = st.st_ino;
        savedSize_ = st.st_size;
    }
}

void LocalStorageMirror::attach(KeyValueStore* store) {
    store_ = store;
    if (store_)
        store_->setNames("localStorage key " + key_, "localStorage key " + key_ + ".unreadable");
}

void LocalStorageMirror::takeInOtherCopy() {
    std::string other = takeWhy(js_store_other(key_.c_str()));
    logNotes();
    if (other.empty() || !store_) return;
    const std::string where = std::string("the older copy of localStorage key ") + key_ +
                              (inIndexedDb_ ? " in localStorage" : " in IndexedDB");
    if (store_->takeIn(other, false, where)) log_.line("Store: took in " + where);
}

void LocalStorageMirror::takeInCurrent() {
    std::string text = takeWhy(js_store_current(key_.c_str()));
    logNotes();
    if (text.empty() || !store_) return;
    const std::string where = "localStorage key " + key_ + " as another tab saved it";
    if (store_->takeIn(text, true, where)) log_.line("Store: took in " + where);
}

void LocalStorageMirror::changed() {
    takeInCurrent();
}

std::string LocalStorageMirror::mergeIntoPending(const std::string& theirs) {
    if (!store_ || pending_ == 0) return "";
    const std::string where =
        "IndexedDB's copy of localStorage key " + key_ + " as another tab saved it";
    if (!store_->takeIn(theirs, true, where)) return "";
    log_.line("Store: took in " + where);
    if (store_->dirty()) store_->flush();
    struct stat st {};
    std::string text;
    if (::stat(path_.c_str(), &st) != 0 || !readAll(path_, text)) return "";
    pendingInode_ = st.st_ino;
    pendingSize_ = st.st_size;
    if (!store_->dirty()) pendingMark_ = store_->writeMark();
    return text;
}

void LocalStorageMirror::failed(const std::string& why) {
    if (!failing_)
        log_.line("Store: could not save localStorage key " + key_ + " (" + why +
                  "); keeping the data in memory and trying again");
    failing_ = true;
    retry_.failed(realSeconds());
    if (store_) store_->reportCarried(false);
}

void LocalStorageMirror::carried(const char* where) {
    const bool toIndexedDb = where[0] == 'I';
    if (failing_)
        log_.line("Store: saved localStorage key " + key_ + " again" +
                  (toIndexedDb ? " (in IndexedDB)" : ""));
    else if (toIndexedDb && !inIndexedDb_)
        log_.line("Store: localStorage refused localStorage key " + key_ + " (" + refusal_ +
                  "); saved it in IndexedDB");
    else if (!toIndexedDb && inIndexedDb_)
        log_.line("Store: localStorage key " + key_ + " fits in localStorage again");
    inIndexedDb_ = toIndexedDb;
    failing_ = false;
    retry_.succeeded();
    if (store_) store_->reportCarried(true);
}

void LocalStorageMirror::done(int id, bool ok, const std::string& why) {
    if (id != pending_) return;
    pending_ = 0;
    if (!ok) {
        failed("localStorage: " + refusal_ + ", IndexedDB: " + why);
        return;
    }
    savedInode_ = pendingInode_;
    savedSize_ = pendingSize_;
    if (store_) store_->markShared(pendingMark_);
    carried("IndexedDB");
}

void LocalStorageMirror::sync() {
    syncWith(false);
}

void LocalStorageMirror::syncNow() {
    syncWith(true);
}

void LocalStorageMirror::syncWith(bool now) {
    // One write to IndexedDB at a time: the next waits for its answer.
    if (pending_ != 0) return;
    // Called after every frame; the file is looked at (a stat, costly on the module's file
    // system) only once the store may have written it since, or while a write that reached
    // no storage waits to be tried again.
    if (store_ && store_->fileChanges() == seenChanges_ && !failing_) return;
    if (store_) seenChanges_ = store_->fileChanges();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return;
    // Every save renames a new file over the old one, so a new inode means a new document.
    if (st.st_ino == savedInode_ && st.st_size == savedSize_) return;
    carryAside();
    if (failing_ && !now && retry_.waiting(realSeconds())) return;
    // The document goes at once (a page may close any moment, and the next start reads it);
    // then, where the browser has a lock, this tab looks again while it holds it, when no
    // other tab can be between its read and its write.
    carry();
    if (!now && !lockWaiting_ && js_store_lock(key_.c_str())) lockWaiting_ = true;
}

void LocalStorageMirror::locked() {
    lockWaiting_ = false;
    if (pending_ == 0) carry();
}

// A document kept aside goes to its own key first.
void LocalStorageMirror::carryAside() {
    std::string dir = parentDir(path_);
    std::string base = path_.substr(path_.find_last_of('/') + 1) + ".corrupt-";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> aside;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind(base, 0) == 0) aside.push_back(dir + "/" + e->d_name);
    ::closedir(d);
    std::sort(aside.begin(), aside.end());
    for (const std::string& file : aside) {
        std::string text;
        if (!readAll(file, text)) continue;
        std::string key = key_ + ".unreadable";
        std::string why = takeWhy(js_store_write(key.c_str(), text.c_str(), 0));
        if (!why.empty()) {
            log_.line("Store: could not keep the unreadable document under " + key + ": " + why);
            continue; // the file stays, the next save tries again
        }
        log_.line("Store: kept the unreadable document under localStorage key " + key);
        ::unlink(file.c_str());
    }
}

// Reads what another tab wrote since, merges it into the store, saves the merged document
// and writes it to the page, all in one go (in one task of the page). Nothing is written
// when the page already holds everything this tab does.
void LocalStorageMirror::carry() {
    takeInCurrent();
    if (store_ && store_->dirty()) store_->flush();
    carryAside();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return;
    // Nothing this tab holds is missing from what the page has.
    if (st.st_ino == savedInode_ && st.st_size == savedSize_ && !failing_) return;
    // What the document carries of the store's writes: all of them, unless a save failed.
    const std::uint64_t mark = store_ && !store_->dirty() ? store_->writeMark() : 0;
    std::string text;
    if (!readAll(path_, text)) return;
    std::string why = takeWhy(js_store_write(key_.c_str(), text.c_str(), 1));
    if (why.empty()) {
        savedInode_ = st.st_ino;
        savedSize_ = st.st_size;
        if (store_) store_->markShared(mark);
        carried("localStorage");
        return;
    }
    // "pending ID REFUSAL": localStorage refused it and IndexedDB is being tried.
    if (why.rfind("pending ", 0) == 0) {
        std::size_t space = why.find(' ', 8);
        pending_ = std::atoi(why.substr(8, space - 8).c_str());
        refusal_ = space == std::string::npos ? "" : why.substr(space + 1);
        pendingInode_ = st.st_ino;
        pendingSize_ = st.st_size;
        pendingMark_ = mark;
        if (pending_ != 0) return;
    }
    failed(why);
}

} // namespace eng
