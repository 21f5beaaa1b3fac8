#include "web/LocalStorageMirror.h"
#include "platform/Log.h"
#include "platform/Paths.h"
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
EM_JS(char*, js_store_write, (const char* key, const char* text), {
    var why = webPlatform.storeWrite(UTF8ToString(key), UTF8ToString(text));
    if (!why) return 0;
    var n = lengthBytesUTF8(why) + 1;
    var p = _malloc(n);
    stringToUTF8(why, p, n);
    return p;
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

} // namespace

void LocalStorageMirror::restore() {
    makeDirs(parentDir(path_));
    char* text = js_store_read(key_.c_str());
    if (!text) return; // a first start: the store begins empty
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::free(text);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        savedInode_ = st.st_ino;
        savedSize_ = st.st_size;
    }
}

void LocalStorageMirror::sync() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return;
    // Every save renames a new file over the old one, so a new inode means a new document.
    if (st.st_ino == savedInode_ && st.st_size == savedSize_) return;

    // A document moved aside before this save goes to its own key first.
    std::string dir = parentDir(path_);
    std::string base = path_.substr(path_.find_last_of('/') + 1) + ".corrupt-";
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> aside;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(base, 0) == 0) aside.push_back(dir + "/" + e->d_name);
        ::closedir(d);
        for (const std::string& file : aside) {
            std::string text;
            if (!readAll(file, text)) continue;
            std::string key = key_ + ".unreadable";
            char* why = js_store_write(key.c_str(), text.c_str());
            if (why) {
                log_.line("Store: could not keep the unreadable document under " + key + ": " +
                          why);
                std::free(why);
                continue; // the file stays, the next save tries again
            }
            log_.line("Store: kept the unreadable document under localStorage key " + key);
            ::unlink(file.c_str());
        }
    }

    std::string text;
    if (!readAll(path_, text)) return;
    char* why = js_store_write(key_.c_str(), text.c_str());
    if (why) {
        if (!failing_)
            log_.line("Store: could not save to localStorage (" + std::string(why) +
                      "); keeping the data in memory");
        failing_ = true;
        std::free(why);
        return;
    }
    failing_ = false;
    savedInode_ = st.st_ino;
    savedSize_ = st.st_size;
}

} // namespace eng
