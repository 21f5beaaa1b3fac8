// Fuzz harnesses for what the game reads from outside: the info server's four answers, the
// addresses it hands to the browser, and the key-value store file. One source, built once
// per target (REVERSI_FUZZ_TARGET); each target must never crash, hang or leak, whatever
// the bytes.
#include "common/Velmo.h"
#include "common/VelmoAnswers.h"
#include "engine/HttpClient.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/UrlOpener.h"
#include "progress/DataMng.h"
#include "progress/StoreKeys.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <string>

#ifndef REVERSI_FUZZ_TARGET
#error "REVERSI_FUZZ_TARGET must name the target"
#endif

namespace {

enum Target { Country, CommonInfo, Property, Notification, Urls, Store };

eng::HttpRequest answer(const std::string& body, bool success = true) {
    eng::HttpRequest r;
    r.done = true;
    r.success = success;
    r.status = success ? 200 : 503;
    r.body = body;
    r.error = success ? "" : body;
    return r;
}

void fuzzOne(const std::uint8_t* data, std::size_t size) {
    eng::Log log(false);
    const std::string text(reinterpret_cast<const char*>(data), size);
    game::Velmo::resetStatics();
    game::DataMng::Area.reset();
    game::Velmo v;
    v.OS = "Android";
    switch (REVERSI_FUZZ_TARGET) {
    case Country: {
        int local = size > 0 ? data[0] % 24 : 0;
        int utc = size > 1 ? data[1] % 24 : 0;
        game::Velmo::HandleCountry(true, text, local, utc, log);
        game::Velmo::HandleCountry(false, text, local, utc, log);
        break;
    }
    case CommonInfo:
        v.HandleCommonInfo(answer(text), log);
        v.HandleCommonInfo(answer(text, false), log);
        break;
    case Property:
        v.HandleProperty(answer(text), log);
        v.VersionCheck("1.0.0", log);
        v.VersionCheck(text, log);
        game::VelmoAnswers::VersionNumber(text);
        game::VelmoAnswers::ParseBoolText(text);
        break;
    case Notification:
        v.HandleNotification(answer(text), true, log);
        v.HandleNotification(answer(text), false, log);
        if (v.NewsLinkFlag) game::VelmoAnswers::IsWebAddress(v.LinkURL);
        break;
    case Urls:
        game::VelmoAnswers::IsWebAddress(text);
        eng::isOpenableUrl(text);
        eng::printableForLog(text);
        break;
    case Store: {
        // A folder of its own: the loader may move a bad file aside under a new name.
        char dirTmpl[] = "/tmp/reversi-fuzz-store-XXXXXX";
        if (!mkdtemp(dirTmpl)) return;
        const std::filesystem::path dir(dirTmpl);
        const std::string path = (dir / "store.json").string();
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            if (size > 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        {
            eng::KeyValueStore store(path, &log);
            store.load();
            store.dump();
            store.getInt(game::keys::recReviewPlayCnt);
            store.getString(game::keys::recAttExtend);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzOne(data, size);
    return 0;
}
