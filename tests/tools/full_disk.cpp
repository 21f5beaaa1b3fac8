// LD_PRELOAD shim for the save-failure tests: a folder that behaves like a full disk. While
// the file FULL_DISK_FLAG exists, creating a file under FULL_DISK_DIR fails with
// FULL_DISK_ERRNO (ENOSPC by default; "EROFS" for a read-only disk); remove the flag and
// there is room again. Every other open goes to the C library as it is.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool refused(const char* path, int flags) {
    if (path == nullptr || (flags & O_CREAT) == 0) return false;
    const char* dir = std::getenv("FULL_DISK_DIR");
    const char* flag = std::getenv("FULL_DISK_FLAG");
    if (dir == nullptr || flag == nullptr || std::strncmp(path, dir, std::strlen(dir)) != 0)
        return false;
    if (::access(flag, F_OK) != 0) return false;
    const char* kind = std::getenv("FULL_DISK_ERRNO");
    errno = kind != nullptr && std::strcmp(kind, "EROFS") == 0 ? EROFS : ENOSPC;
    return true;
}

template <typename Fn> Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refused(path, flags)) return -1;
    return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refused(path, flags)) return -1;
    return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refused(path, flags)) return -1;
    return real<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

} // extern "C"
