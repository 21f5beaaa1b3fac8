// LD_PRELOAD shim for the quit tests: a name lookup of one chosen host hangs, as it does on a
// network that drops DNS packets. HANG_RESOLVER_HOST names the host, HANG_RESOLVER_SECONDS
// how long the lookup blocks (30 by default) before it fails, and HANG_RESOLVER_MARK a file
// that is created when such a lookup starts, so a test knows one is in flight. Every other
// lookup goes to the real getaddrinfo. HANG_RESOLVER_EXIT_MARK names a file created when the
// process runs its exit handlers (a normal exit, not _Exit), so a test can tell that a quit
// with a lookup in flight did not tear down the libraries beside the live resolver thread.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

void sleepSeconds(long seconds) {
    timespec left{seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Runs among the exit handlers of a normal exit (and never after _Exit).
__attribute__((destructor)) void markExitHandlers() {
    if (const char* mark = std::getenv("HANG_RESOLVER_EXIT_MARK")) {
        int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    const char* host = std::getenv("HANG_RESOLVER_HOST");
    if (node != nullptr && host != nullptr && std::strcmp(node, host) == 0) {
        if (const char* mark = std::getenv("HANG_RESOLVER_MARK")) {
            int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        const char* secs = std::getenv("HANG_RESOLVER_SECONDS");
        sleepSeconds(secs != nullptr ? std::atol(secs) : 30);
        return EAI_AGAIN;
    }
    static auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (real == nullptr) return EAI_SYSTEM;
    return real(node, service, hints, res);
}
