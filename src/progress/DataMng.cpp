#include "progress/DataMng.h"
#include "app/CmnMng.h"
#include "app/StaticsRegistry.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/World.h"
#include "progress/StoreKeys.h"
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace game {

eng::CompRef<DataMng> DataMng::mng;
eng::CompRef<eng::AudioSource> DataMng::mainBgm;
eng::ObjRef DataMng::mainBgmObj;
std::array<std::array<int, 64>, DataMng::stgCnt> DataMng::openPoint{};
std::optional<std::string> DataMng::Area;

namespace {
const StaticsRegistry::Entry statics{&DataMng::resetStatics, &DataMng::registerState};
} // namespace

namespace {

const char* const kFreshProgress =
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// Splits a stored progress text into its 64 values. The game only ever writes 64 decimal
// values joined by commas; anything else (a hand-edited or damaged store) is read as far as
// it goes, with missing or unreadable pieces counting as closed cells. Returns false when
// the text was not well formed.
bool parseProgress(const std::string& text, std::array<int, 64>& out) {
    out.fill(0);
    bool ok = true;
    std::size_t start = 0;
    int index = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece(text.data() + start,
                               (comma == std::string::npos ? text.size() : comma) - start);
        if (index < 64) {
            int value = 0;
            auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            // Only 0 (closed) and 1 (opened) are flags; any other number is damage too.
            if (ec != std::errc{} || ptr != piece.data() + piece.size() || value < 0 || value > 1)
                ok = false;
            else
                out[static_cast<std::size_t>(index)] = value;
        }
        ++index;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ok && index == 64;
}

} // namespace

void DataMng::resetStatics() {
    mng = {};
    mainBgm = {};
    mainBgmObj = {};
    openPoint = {};
    Area.reset();
}

void DataMng::registerState(eng::World& world) {
    world.registerState("DataMng.openPoint", [] { return nlohmann::json(openPoint); });
    world.registerState("DataMng.stgCnt", [] { return nlohmann::json(stgCnt); });
    world.registerState("DataMng.Area",
                        [] { return Area ? nlohmann::json(*Area) : nlohmann::json(nullptr); });
}

void DataMng::onCreated() {
    mng = this;
    mainBgm = gameObject().get<eng::AudioSource>();
    mainBgmObj = &gameObject();
    Load(*platform().store, platform().log);
}

void DataMng::Load(eng::KeyValueStore& store, eng::Log& log) {
    for (int n = 0; n < stgCnt; ++n)
        if (!store.hasKey(keys::recOpenCnt(n))) store.setInt(keys::recOpenCnt(n), 0);
    for (int n = 0; n < stgCnt; ++n)
        if (!store.hasKey(keys::recOpenPoint(n)))
            store.setString(keys::recOpenPoint(n), kFreshProgress);
    openPoint = {};
    for (int n = 0; n < stgCnt; ++n) {
        std::string key = keys::recOpenPoint(n);
        auto& row = openPoint[static_cast<std::size_t>(n)];
        // Read only: a damaged text stays as it is until a won match rewrites the row.
        if (!parseProgress(store.getString(key), row))
            log.line(
                key +
                ": stored progress is not 64 values of 0 or 1; unreadable cells count as closed");
        // The count is carried forward by the merge, never recounted; say when it cannot be
        // a count of 64 cells, and leave it as it is.
        std::string cntKey = keys::recOpenCnt(n);
        int c = store.getInt(cntKey);
        if (c < 0 || c > 64)
            log.line(cntKey + ": stored count " + std::to_string(c) + " is not between 0 and 64");
    }
    for (const char* key :
         {keys::setStageLv, keys::setSaveMode, keys::setPutMode, keys::setOpenMode})
        if (!store.hasKey(key)) store.setInt(key, 1);
    int lv = store.getInt(keys::setStageLv);
    if (lv < 0 || lv > 2)
        log.line("setStageLv: stored level " + std::to_string(lv) +
                 " is not 0, 1 or 2; matches play at level 1");
}

int DataMng::StageLevel(const eng::KeyValueStore& store) {
    int lv = store.getInt(keys::setStageLv);
    return (lv < 0 || lv > 2) ? 1 : lv;
}

void DataMng::ProgressMerge(eng::KeyValueStore& store, eng::Log& log, int N, int p, int q,
                            const std::vector<int>& m) {
    if (!(store.getInt(keys::setSaveMode) == 0 || p > q)) return;
    if (N < 0 || N >= stgCnt) return;
    std::string cntKey = keys::recOpenCnt(N);
    std::string pointKey = keys::recOpenPoint(N);
    int c = store.getInt(cntKey);
    auto& row = openPoint[static_cast<std::size_t>(N)];
    for (std::size_t i = 0; i < 64; ++i) {
        int mark = i < m.size() ? m[i] : 0;
        if (row[i] == 0 && mark == 1) {
            row[i] = 1;
            // A damaged stored count may already sit at the top of the range.
            if (c < std::numeric_limits<int>::max()) ++c;
        }
    }
    std::string text;
    text.reserve(128);
    for (int v : row) {
        text += std::to_string(v);
        text += ',';
    }
    text.pop_back();
    store.setString(pointKey, text);
    store.setInt(cntKey, c);
    log.line("no: " + std::to_string(N) + " cnt: " + std::to_string(store.getInt(cntKey)) + "  " +
             store.getString(pointKey));
}

bool DataMng::devOpen(eng::KeyValueStore& store, int stage, int count) {
    if (stage < 0 || stage >= stgCnt || count < 0 || count > 64) return false;
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += i < count ? '1' : '0';
        text += ',';
    }
    text.pop_back();
    store.setString(keys::recOpenPoint(stage), text);
    store.setInt(keys::recOpenCnt(stage), count);
    return true;
}

void DataMng::AdSetting() {
    if (CmnMng::mng) CmnMng::mng->StartHandOver();
}

} // namespace game
