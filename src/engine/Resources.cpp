#include "engine/Resources.h"
#include "engine/Log.h"
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace eng {

namespace {

// Resource names come from the layouts, but a name is still only ever a file name inside
// the resource folder: nothing that could climb out of it or point somewhere absolute.
bool safeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool fileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32);
}

// Reads the picture size from the PNG signature and IHDR chunk, without decoding: the
// world asks for many sprites at start and only needs their sizes then.
const char* readPngSize(const std::string& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open";
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() != static_cast<std::streamsize>(head.size())) return "file too short";
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head.data(), signature, 8) != 0) return "not a PNG file";
    if (std::memcmp(head.data() + 12, "IHDR", 4) != 0) return "no IHDR chunk";
    std::uint32_t uw = be32(head.data() + 16), uh = be32(head.data() + 20);
    // PNG limits sizes to 2^31-1; anything beyond a texture's reach is a broken file.
    if (uw == 0 || uh == 0 || uw > 65535 || uh > 65535) return "bad picture size";
    w = static_cast<int>(uw);
    h = static_cast<int>(uh);
    return nullptr;
}

// Duration of a PCM WAV file from its fmt and data chunks.
double wavSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12)) return 0;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return 0;
    std::uint32_t byteRate = 0;
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return 0;
        std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return 0;
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16)) return 0;
            byteRate = le32(fmt + 8);
            in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (byteRate == 0) return 0;
            // A streamed file may leave the size unset; take what the file really holds.
            std::streamoff here = in.tellg();
            in.seekg(0, std::ios::end);
            std::streamoff rest = in.tellg() - here;
            std::uint64_t bytes = size;
            if (rest >= 0 && static_cast<std::uint64_t>(rest) < bytes)
                bytes = static_cast<std::uint64_t>(rest);
            return static_cast<double>(bytes) / byteRate;
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
        }
        if (!in) return 0;
    }
    return 0;
}

// Duration of an Ogg Vorbis or Opus file: the granule position of the last page over the
// sample rate from the stream's identification header. No decoding, no audio device needed.
double oggSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    unsigned char page[27];
    if (!in.read(reinterpret_cast<char*>(page), 27) || std::memcmp(page, "OggS", 4) != 0) return 0;
    int segments = page[26];
    in.seekg(segments, std::ios::cur);
    unsigned char id[20];
    if (!in.read(reinterpret_cast<char*>(id), 20)) return 0;
    double rate = 0;
    std::uint64_t preSkip = 0;
    if (id[0] == 1 && std::memcmp(id + 1, "vorbis", 6) == 0) {
        rate = le32(id + 12);
    } else if (std::memcmp(id, "OpusHead", 8) == 0) {
        rate = 48000; // Opus granules always count 48 kHz samples
        preSkip = std::uint64_t{id[10]} | (std::uint64_t{id[11]} << 8);
    }
    if (rate <= 0) return 0;

    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    std::streamoff tail = size < 65536 ? size : 65536;
    in.seekg(size - tail);
    std::vector<unsigned char> buf(static_cast<std::size_t>(tail));
    if (!in.read(reinterpret_cast<char*>(buf.data()), tail)) return 0;
    if (buf.size() < 14) return 0;
    for (std::size_t i = buf.size() - 14 + 1; i-- > 0;) {
        if (std::memcmp(buf.data() + i, "OggS", 4) != 0) continue;
        std::uint64_t granule = le64(buf.data() + i + 6);
        if (granule == ~std::uint64_t{0}) continue; // a page where no packet ends
        return granule > preSkip ? static_cast<double>(granule - preSkip) / rate : 0;
    }
    return 0;
}

} // namespace

Sprite Resources::sprite(const std::string& name) {
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
    // A failed lookup is cached as nullptr too, so the log says it once per name.
    Sprite& slot = sprites_[name];
    if (!safeName(name)) {
        if (log_) log_->line("Bad picture name: \"" + name + "\"");
        return slot;
    }
    std::string path = dir_ + "/" + name + ".png";
    if (indexed_) {
        auto it = index_.pictures.find(name);
        if (it == index_.pictures.end()) {
            if (log_) log_->line("Missing picture: " + name);
            return slot;
        }
        auto data = std::make_shared<SpriteData>();
        data->name = name;
        data->path = path;
        data->width = it->second.first;
        data->height = it->second.second;
        slot = std::move(data);
        return slot;
    }
    if (!fileExists(path)) {
        if (log_) log_->line("Missing picture: " + name);
        return slot;
    }
    int w = 0, h = 0;
    if (const char* err = readPngSize(path, w, h)) {
        if (log_) log_->line("Bad picture: " + name + " (" + err + ")");
        return slot;
    }
    auto data = std::make_shared<SpriteData>();
    data->name = name;
    data->path = path;
    data->width = w;
    data->height = h;
    slot = std::move(data);
    return slot;
}

std::string Resources::clipPath(const std::string& name) {
    if (indexed_ && safeName(name))
        if (auto it = index_.clips.find(name);
            it != index_.clips.end() && safeName(it->second.file))
            return dir_ + "/" + it->second.file;
    if (!indexed_ && safeName(name)) {
        for (const char* ext : {".ogg", ".wav"}) {
            std::string path = dir_ + "/" + name + ext;
            if (fileExists(path)) return path;
        }
    }
    if (missingClips_.insert(name).second && log_) log_->line("Missing sound: " + name);
    return {};
}

double Resources::clipSeconds(const std::string& name) {
    if (auto it = clipSeconds_.find(name); it != clipSeconds_.end()) return it->second;
    std::string path = clipPath(name);
    double seconds = 0;
    if (indexed_) {
        // Only a clip that has a path has a length: a refused file name plays nothing.
        if (auto it = index_.clips.find(name); it != index_.clips.end() && !path.empty())
            seconds = it->second.seconds;
    } else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
        seconds = wavSeconds(path);
    else if (!path.empty())
        seconds = oggSeconds(path);
    clipSeconds_[name] = seconds;
    return seconds;
}

} // namespace eng
