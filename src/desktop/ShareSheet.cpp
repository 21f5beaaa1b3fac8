/*
 * Puts the text and link on the clipboard and copies the picture into a folder under a new name.
 * share() runs both steps independently, so a failed clipboard does not stop the picture from
 * being saved. savePicture() picks the folder and a time-stamped name, and copyToNewFile() does
 * the copying without ever overwriting a file. The results land in outcome_ and savedImage_, which
 * the next share() replaces.
 */
#include "desktop/ShareSheet.h"

#include "desktop/DesktopPaths.h"
#include "engine/Log.h"
#include "engine/Paths.h"

#include <SDL.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {

namespace {

// stat() follows symbolic links, so a link to a regular file passes, while a folder or a missing
// path does not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies from into a new file dest; fails (without touching it) if dest exists.
bool copyToNewFile(const std::string& from, const std::string& dest, bool& exists) {
    exists = false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes the existence check and the creation one step, so two processes cannot both
    // claim the same name.
    int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        exists = errno == EEXIST;
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        // write() may take fewer bytes than asked, so off advances until the whole block is out.
        while (off < n) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // close() stands first so that it runs even after a failed copy; its own error also counts as
    // failure.
    ok = ::close(out) == 0 && ok;
    if (!ok) ::unlink(dest.c_str());
    return ok;
}

} // namespace

DesktopShareSheet::DesktopShareSheet(Log& log, std::string picturesFolder, std::string namePrefix)
    : log_(log), folder_(std::move(picturesFolder)), prefix_(std::move(namePrefix)) {}

std::string DesktopShareSheet::savePicture(const std::string& imagePath) {
    std::string folder = folder_.empty() ? picturesDir() : folder_;
    if (folder.empty() || !makeDirs(folder)) {
        log_.line("Share: no pictures folder to save " + imagePath + " in");
        return {};
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "picture";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = folder + "/" + prefix_ + "-" + stamp;
    // Shares within the same second get <base>.png, then <base>-2.png, up to <base>-99.png.
    for (int i = 1; i < 100; ++i) {
        std::string dest = base + (i == 1 ? "" : "-" + std::to_string(i)) + ".png";
        bool exists = false;
        if (copyToNewFile(imagePath, dest, exists)) return dest;
        // Only a taken name is worth another try; other errors would most likely repeat.
        if (!exists) break;
    }
    log_.line("Share: could not save " + imagePath + " in " + folder + ": " + std::strerror(errno));
    return {};
}

void DesktopShareSheet::share(const std::string& text, const std::string& url,
                              const std::string& imagePath) {
    // Cleared first, so a share without a picture does not report the previous one's path.
    savedImage_.clear();
    const std::string clip = url.empty() ? text : text + "\n" + url;
    bool copied = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        copied = SDL_SetClipboardText(clip.c_str()) == 0;
        if (!copied) log_.line(std::string("Share: clipboard failed: ") + SDL_GetError());
    } else {
        log_.line("Share: no clipboard without a window");
    }
    if (copied) log_.line("Share: copied the text and link to the clipboard");
    if (!imagePath.empty()) {
        if (isRegularFile(imagePath)) {
            savedImage_ = savePicture(imagePath);
            if (!savedImage_.empty()) log_.line("Share: saved the picture as " + savedImage_);
        } else {
            log_.line("Share: picture " + imagePath + " does not exist");
        }
    }
    outcome_ = {true, copied, !savedImage_.empty(), savedImage_};
}

} // namespace eng
