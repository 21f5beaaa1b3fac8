#include "progress/DataMng.h"
#include "app/CmnMng.h"
#include "app/StaticsRegistry.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "progress/StoreKeys.h"
#include "screens/SlctStgMng.h"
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

// Reads a stored progress text: exactly 64 pieces, each "0" or "1", joined by single
// commas, as the game writes it. Anything else (a hand-edited or damaged store) is no row.
bool parseProgress(const std::string& text, std::array<int, 64>& out) {
    out.fill(0);
    if (text.size() != 127) return false;
    for (std::size_t i = 0; i < 64; ++i) {
        char c = text[2 * i];
        if ((c != '0' && c != '1') || (i < 63 && text[2 * i + 1] != ',')) {
            out.fill(0);
            return false;
        }
        out[i] = c - '0';
    }
    return true;
}

std::string shortText(const std::string& text) {
    return text.size() > 24 ? "\"" + text.substr(0, 21) + "...\"" : "\"" + text + "\"";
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
    platform().store->setTakenInListener([this] { TakeIn(); });
}

void DataMng::onDestroyed() {
    if (platform().store) platform().store->setTakenInListener({});
}

void DataMng::TakeIn() {
    const eng::KeyValueStore& store = *platform().store;
    bool opened = false;
    for (int n = 0; n < stgCnt; ++n) {
        std::array<int, 64> stored{};
        if (!parseProgress(store.getString(keys::recOpenPoint(n)), stored)) continue;
        auto& row = openPoint[static_cast<std::size_t>(n)];
        for (std::size_t i = 0; i < 64; ++i)
            if (stored[i] == 1 && row[i] == 0) {
                row[i] = 1;
                opened = true;
            }
    }
    if (!opened) return;
    world().forEachActive([](eng::GameObject& o) {
        if (auto* tile = o.get<SlctStgMng>()) tile->Refresh();
    });
}

void DataMng::MergeStored(const eng::KeyValueStore::Values& mine,
                          const eng::KeyValueStore::Values& theirs,
                          eng::KeyValueStore::Values& merged) {
    auto rowOf = [](const eng::KeyValueStore::Values& v, const std::string& key,
                    std::array<int, 64>& row) {
        auto it = v.texts.find(key);
        return it != v.texts.end() && parseProgress(it->second, row);
    };
    for (int n = 0; n < stgCnt; ++n) {
        const std::string pointKey = keys::recOpenPoint(n);
        std::array<int, 64> a{}, b{};
        const bool hasMine = rowOf(mine, pointKey, a);
        const bool hasTheirs = rowOf(theirs, pointKey, b);
        if (!hasMine && !hasTheirs) continue; // the load deals with a damaged row
        std::string text;
        int count = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            const int v = (hasMine && a[i] == 1) || (hasTheirs && b[i] == 1) ? 1 : 0;
            count += v;
            text += v == 1 ? "1," : "0,";
        }
        text.pop_back();
        const std::string cntKey = keys::recOpenCnt(n);
        merged.ints.erase(pointKey);
        merged.texts[pointKey] = text;
        merged.texts.erase(cntKey);
        merged.ints[cntKey] = count;
    }
}

// A stored value the game could not have written loses that value alone: it is treated as
// missing (the default, with one log line naming the key) and the rest loads; the store
// keeps the document as it was aside before anything replaces it.
// A count must agree with its row, and the row wins: the row is what the player sees (the
// stage's picture shows through exactly its open cells), the count is only its tally, and
// the game always writes the two together. A count cannot bring back cells, and one above
// its row would show the complete badge over a hidden picture.
void DataMng::Load(eng::KeyValueStore& store, eng::Log& log) {
    // A count stored as a text, or a row stored as an int, is no value of that key.
    auto wrongKind = [&](const std::string& key, const char* what) {
        log.line(key + ": stored as " + what + "; treated as missing");
        store.keepLoadedAside("a stored progress value replaced");
    };
    std::array<bool, stgCnt> countStored{};
    for (int n = 0; n < stgCnt; ++n) {
        const std::string key = keys::recOpenCnt(n);
        countStored[static_cast<std::size_t>(n)] = store.hasInt(key);
        if (store.hasInt(key)) continue;
        if (store.hasKey(key)) wrongKind(key, "a text, not a count");
        store.setInt(key, 0);
    }
    for (int n = 0; n < stgCnt; ++n) {
        const std::string key = keys::recOpenPoint(n);
        if (store.hasString(key)) continue;
        if (store.hasKey(key)) wrongKind(key, "a number, not a row of cells");
        store.setString(key, kFreshProgress);
    }
    openPoint = {};
    for (int n = 0; n < stgCnt; ++n) {
        const std::string key = keys::recOpenPoint(n);
        auto& row = openPoint[static_cast<std::size_t>(n)];
        const std::string text = store.getString(key);
        if (!parseProgress(text, row)) {
            log.line(key + ": stored progress " + shortText(text) +
                     " is not 64 values of 0 or 1; treated as missing");
            store.keepLoadedAside("a stored progress value replaced");
            store.setString(key, kFreshProgress);
        }
        int opened = 0;
        for (int v : row)
            opened += v;
        const std::string cntKey = keys::recOpenCnt(n);
        const int c = store.getInt(cntKey);
        if (c == opened) continue;
        // A count that was missing (or left out by the store, which said so) is simply the
        // row's tally.
        if (countStored[static_cast<std::size_t>(n)]) {
            if (c < 0 || c > 64)
                log.line(cntKey + ": stored count " + std::to_string(c) +
                         " is not between 0 and 64; treated as missing, counted from its row: " +
                         std::to_string(opened));
            else
                log.line(
                    cntKey + ": stored count " + std::to_string(c) +
                    " does not agree with its row; counted from it: " + std::to_string(opened));
            store.keepLoadedAside("a stored progress value replaced");
        }
        store.setInt(cntKey, opened);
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
