/*
 * Creates a chain of folders and cuts a path down to its folder part, working on '/' and POSIX
 * calls.
 */
#include "engine/Paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace eng {

bool makeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        // The '/' in front of "/a/b" gives an empty prefix, which is skipped; "/a" and "/a/b"
        // follow.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        pos = next + 1;
    }
    // EEXIST is also the answer for a plain file, so this check decides.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentDir(const std::string& filePath) {
    std::size_t slash = filePath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return filePath.substr(0, slash);
}

} // namespace eng
