/*
 * Answers one JSON command line with one JSON object and drives the world from it. A line passes
 * the size and depth limits, is parsed, and its "cmd" picks a row of the command table; the row's
 * driver hook, argument check, handler and second hook then run in that order. Handlers reach the
 * world and platform through a shared Call and lean on the checks before them, so they read
 * arguments without testing them again. Failures found on the way come back as {"ok": false,
 * "error": ...}. Simulated time moves in fixed frames toward a target kept between calls.
 */
#include "engine/Automation.h"
#include "engine/BoxCollider2D.h"
#include "engine/Canvas.h"
#include "engine/JsonReader.h"
#include "engine/KeyFocus.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace eng {

using nlohmann::json;

namespace {

json error(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

json colorJson(Color c) {
    return json::array({c.r, c.g, c.b, c.a});
}

// Rounds for the dump so float noise (0.18000001) does not leak into test expectations.
double tidy(float v) {
    // Widened to double first, so the division gives the double nearest to the short decimal:
    // 0.18000001f becomes 18000 / 1e5, which prints as 0.18.
    return std::round(static_cast<double>(v) * 1e5) / 1e5;
}

// Screen pixels to a hundredth: enough for placement checks, free of float noise.
double tidyPixels(float v) {
    return std::round(static_cast<double>(v) * 100) / 100;
}

} // namespace

void AutomationDriver::shotWritten(const std::string&, json&) {}

Automation::Automation(World& world, Platform& platform, AutomationDriver* driver)
    : world_(world), platform_(platform), driver_(driver) {
    // One stateless default is shared by every Automation built without a driver. It keeps driver_
    // from being null, which handle() relies on when it passes *driver_ to the hooks.
    static AutomationDriver headless;
    if (!driver_) driver_ = &headless;
}

void Automation::advance(double seconds) {
    // Each call counts from the time really reached. Frames are whole, so advance(0.01) runs a
    // full 1/60 s, and the next call starts from there rather than from 0.01.
    if (target_ < world_.time()) target_ = world_.time();
    target_ += seconds;
    // The 1e-9 absorbs rounding in the summed frame times: sixty steps of 1/60 may add up to
    // slightly under 1, which must not cost a 61st frame. A quit request ends the loop early,
    // short of the target.
    while (world_.time() + 1e-9 < target_ && !world_.quitRequested())
        world_.step(kFrame);
}

json Automation::dumpScene() const {
    json objects = json::array();
    const GameObject* focused = world_.focus().focused();
    world_.forEachObject([&](GameObject& o) {
        // Objects awaiting destruction are left out, while inactive ones stay in the list and are
        // told apart by "active" and "activeSelf".
        if (o.pendingDestroy()) return;
        json e;
        e["path"] = o.path();
        e["name"] = o.name();
        e["active"] = o.activeInHierarchy();
        e["activeSelf"] = o.activeSelf();
        Vec3 p = o.position;
        // UI objects report their layout values, in the rectangle's own terms, and only they get
        // "w" and "h". The z below comes from the object's position in both cases.
        if (auto* rt = o.get<RectTransform>()) {
            e["x"] = tidy(rt->anchoredPosition.x);
            e["y"] = tidy(rt->anchoredPosition.y);
            e["w"] = tidy(rt->sizeDelta.x);
            e["h"] = tidy(rt->sizeDelta.y);
        } else {
            e["x"] = tidy(p.x);
            e["y"] = tidy(p.y);
        }
        e["z"] = tidy(p.z);
        e["sx"] = tidy(o.scale.x);
        e["sy"] = tidy(o.scale.y);
        // All three stay null when the object draws neither a sprite nor an image. With both
        // components the SpriteRenderer wins; a renderer without a picture gives a null sprite but
        // still a color.
        json sprite = nullptr, color = nullptr, renderer = nullptr;
        if (auto* sr = o.get<SpriteRenderer>()) {
            if (sr->sprite) sprite = sr->sprite->name;
            color = colorJson(sr->color);
            renderer = sr->enabled();
        } else if (auto* im = o.get<UIImage>()) {
            if (im->sprite) sprite = im->sprite->name;
            color = colorJson(im->color);
            renderer = im->enabled();
        }
        e["sprite"] = sprite;
        e["color"] = color;
        e["renderer"] = renderer;
        // Three answers: null for nothing touchable, otherwise whether the collider is enabled. A
        // button counts only where there is no BoxCollider2D.
        json collider = nullptr;
        if (auto* c = o.get<BoxCollider2D>())
            collider = c->enabled();
        else if (auto* b = o.get<UIButton>())
            collider = b->enabled();
        e["collider"] = collider;
        // Unlike the null fields around it, "rect" is missing altogether when the view has no
        // screen rectangle for the object.
        if (auto r = world_.view().screenRect(o))
            e["rect"] = json::array(
                {tidyPixels(r->x), tidyPixels(r->y), tidyPixels(r->w), tidyPixels(r->h)});
        json text = nullptr;
        if (auto* t = o.get<UIText>()) {
            text = t->text;
            e["textEnabled"] = t->enabled();
        }
        e["text"] = text;
        if (auto* cv = o.get<Canvas>()) e["canvas"] = cv->enabled();
        if (&o == focused) e["focused"] = true;
        // The components all write into this one object, so field names share a single space
        // across an object's components.
        json fields = json::object();
        for (auto& c : o.components())
            c->dumpFields(fields);
        e["fields"] = fields;
        objects.push_back(std::move(e));
    });
    return objects;
}

namespace {

// --- The commands' arguments ---------------------------------------------------------------

// What one argument must be. A command answers "<name> needs <needs>" when a required
// argument fails its check, or when it has "either" arguments and none passes.
struct Arg {
    const char* name;
    bool (*ok)(const json& value);
    enum Rule { Required, Either } rule = Required;
};

bool isNumber(const json& v) {
    return v.is_number();
}
bool isText(const json& v) {
    return v.is_string();
}
// Both bounds are inclusive. The limits are template arguments so that each instance is a plain
// function, which the pointer in Arg can hold.
template <long long lo, long long hi> bool numberIn(const json& v) {
    return v.is_number() && v.get<double>() >= lo && v.get<double>() <= hi;
}
// A number written as 800.0 is a float to the parser and fails here. An unsigned value too large
// for long long converts to a negative one, which the lower bound of 1 used in the table turns
// away.
template <long long lo, long long hi> bool wholeIn(const json& v) {
    return v.is_number_integer() && v.get<long long>() >= lo && v.get<long long>() <= hi;
}

// The key command's words, in the order its error message lists them.
constexpr std::pair<const char*, Key> kKeys[] = {
    {"escape", Key::Escape},      {"up", Key::Up},       {"down", Key::Down},
    {"left", Key::Left},          {"right", Key::Right}, {"tab", Key::Tab},
    {"shift+tab", Key::ShiftTab}, {"enter", Key::Enter}, {"space", Key::Space}};

// Matches the whole word, case included. The key check and the key handler both go through here,
// so they cannot disagree about a word.
std::optional<Key> keyOf(const json& v) {
    if (v.is_string())
        for (const auto& [name, key] : kKeys)
            if (v == name) return key;
    return std::nullopt;
}
bool isKey(const json& v) {
    return keyOf(v).has_value();
}
std::string keyNeeds() {
    std::string words;
    for (const auto& [name, key] : kKeys)
        words += (words.empty() ? "" : ", ") + std::string(name);
    return "\"key\": one of " + words;
}

// --- The handlers --------------------------------------------------------------------------

// A handler runs once its arguments passed their checks.
struct Call {
    Automation& automation;
    World& world;
    Platform& platform;
    // Reading a missing key of a const json is undefined, so a handler may index only what the
    // checks guarantee or what it has tested with contains().
    const json& cmd;
    // Handlers only ever raise this flag; none clears it, so the caller must start it as false.
    bool& quit;
};

json ok(json fields = json::object()) {
    fields["ok"] = true;
    return fields;
}

json hitOf(const std::optional<std::string>& hit) {
    return hit ? json(*hit) : json(nullptr);
}

json runAdvance(Call& c) {
    c.automation.advance(c.cmd["seconds"].get<double>());
    // Passes on a quit the game itself asked for while the frames ran; the answer still reports
    // the time reached.
    if (c.world.quitRequested()) c.quit = true;
    return ok({{"time", c.world.time()}});
}

json runTap(Call& c) {
    std::vector<GameObject*> found;
    std::string label;
    // A path wins when both are given. If the path is not text, the table's either-rule has
    // already made sure that "name" is, so the other branch can read it unchecked.
    if (c.cmd.contains("path") && c.cmd["path"].is_string()) {
        label = c.cmd["path"].get<std::string>();
        if (GameObject* o = c.world.findPath(label)) found.push_back(o);
    } else {
        label = c.cmd["name"].get<std::string>();
        // Names need not be unique, so every live, active match is collected and the ranking below
        // picks one.
        c.world.forEachObject([&](GameObject& o) {
            if (o.name() == label && !o.pendingDestroy() && o.activeInHierarchy())
                found.push_back(&o);
        });
    }
    if (found.empty()) return error("no active object named '" + label + "'");
    // Prefer what offers itself to touches: a UI button (highest canvas first), then the
    // enabled collider nearest to the camera.
    GameObject* best = nullptr;
    // Starting below every real rank makes the first candidate win outright, so best is never null
    // once found is not empty.
    int bestRank = -1;
    float bestKey = 0;
    for (GameObject* o : found) {
        int rank = 0;
        float key = 0;
        if (auto* b = o->get<UIButton>(); b && b->enabled()) {
            auto* rt = o->get<RectTransform>();
            Canvas* cv = rt ? rt->canvas() : nullptr;
            rank = 2;
            // Negated so that a smaller key means nearer the front, as with a collider's z. Sort
            // orders 0 and 10 give keys 0 and -10, and the second wins.
            key = cv ? static_cast<float>(-cv->sortOrder) : 0;
        } else if (auto* col = o->get<BoxCollider2D>(); col && col->enabled()) {
            rank = 1;
            key = o->worldPosition().z;
        }
        // Rank decides before key, so an enabled button beats a collider at any depth. On equal
        // keys the later object in the list replaces the earlier one.
        if (rank > bestRank || (rank == bestRank && key <= bestKey)) {
            best = o;
            bestRank = rank;
            bestKey = key;
        }
    }
    std::optional<Vec2> point = c.world.view().touchPoint(*best);
    if (!point) {
        // No collider or rectangle: touch where the object stands.
        Vec3 wp = best->worldPosition();
        point = c.world.view().worldToScreen({wp.x, wp.y});
    }
    // The touch goes in by point, not by object, so "hit" reports what the world says answered,
    // which a caller should compare with the name it asked for.
    auto hit = c.world.tap(*point);
    return ok({{"hit", hitOf(hit)}, {"x", point->x}, {"y", point->y}});
}

json runTouch(Call& c) {
    // The coordinates are already in the game's frame here, since touchInGame rewrote them before
    // the check.
    return ok({{"hit", hitOf(c.world.tap({c.cmd["x"].get<float>(), c.cmd["y"].get<float>()}))}});
}

json runKey(Call& c) {
    // The optional holds a value because isKey ran the same lookup on this argument.
    c.world.keyDown(*keyOf(c.cmd["key"]));
    return ok();
}

json runReshape(Call& c) {
    // Kept as long long for the answer; the table has bounded both sides before the casts to int.
    const long long w = c.cmd["width"].get<long long>(), h = c.cmd["height"].get<long long>();
    if (!c.world.reshape(static_cast<int>(w), static_cast<int>(h)))
        return error("the screen cannot take another size here");
    return ok({{"width", w}, {"height", h}});
}

json runScene(Call& c) {
    return ok({{"objects", c.automation.dumpScene()}});
}

json runState(Call& c) {
    return ok({{"state", c.world.dumpState()}});
}

json runLayer(Call& c) {
    // Parsed so the stops are nested as JSON instead of as a quoted string. This form of parse
    // throws on malformed text, so describeStops() must return valid JSON.
    return ok({{"layer", json::parse(c.world.focus().describeStops())}});
}

json runStore(Call& c) {
    if (!c.platform.store) return error("no store");
    json d = c.platform.store->dump();
    return ok({{"ints", d["ints"]}, {"texts", d["texts"]}});
}

json runLog(Call& c) {
    return ok({{"lines", c.platform.log.lines()}, {"dropped", c.platform.log.dropped()}});
}

json runCalls(Call& c) {
    return ok({{"calls", c.platform.calls.calls()}});
}

json runScreenshot(Call& c) {
    if (!c.platform.renderer) return error("no renderer");
    // Draws a new frame for the shot, so the file shows the world as the commands so far have left
    // it.
    c.world.render(*c.platform.renderer);
    std::string path = c.cmd["path"];
    // The error answer also keeps shotTaken from running, so the driver is told only of files that
    // were written.
    if (!c.platform.renderer->savePng(path)) return error("could not write " + path);
    return ok({{"path", path}});
}

json runQuit(Call& c) {
    c.quit = true;
    return ok();
}

// --- The driver's hooks --------------------------------------------------------------------

// Before the arguments are checked: the driver may refuse the command (an error text) or
// rewrite the line into the game's terms.
using Before = std::optional<std::string> (*)(AutomationDriver&, json& cmd);
// After a command answered ok: the driver may rewrite the answer into its own terms.
using After = void (*)(AutomationDriver&, const json& cmd, json& answer);

std::optional<std::string> touchInGame(AutomationDriver& d, json& cmd) {
    // This runs ahead of the argument check, so it tests the types itself. Anything else is left
    // as it came, for the check to answer with what "touch" needs.
    if (cmd.contains("x") && cmd.contains("y") && cmd["x"].is_number() && cmd["y"].is_number()) {
        Vec2 p = d.toGame({cmd["x"].get<float>(), cmd["y"].get<float>()});
        cmd["x"] = p.x;
        cmd["y"] = p.y;
    }
    return std::nullopt;
}

void tapInDriver(AutomationDriver& d, const json&, json& answer) {
    if (!answer.contains("x") || !answer.contains("y") || !answer["x"].is_number() ||
        !answer["y"].is_number())
        return;
    // runTap answers in the game's frame; this turns the point back into the terms the driver's
    // own touches use.
    Vec2 p = d.toDriver({answer["x"].get<float>(), answer["y"].get<float>()});
    answer["x"] = p.x;
    answer["y"] = p.y;
}

std::optional<std::string> shapeHere(AutomationDriver& d, json&) {
    std::string why = d.shapeRefusal();
    if (why.empty()) return std::nullopt;
    return why;
}

std::optional<std::string> shotPlace(AutomationDriver& d, json& cmd) {
    // Filled in before the check, so a line without a path passes when the driver offers one and
    // is refused when it offers none. A path of the wrong type is not replaced.
    if (!cmd.contains("path"))
        if (std::string path = d.shotPath(); !path.empty()) cmd["path"] = path;
    return std::nullopt;
}

void shotTaken(AutomationDriver& d, const json& cmd, json& answer) {
    d.shotWritten(cmd["path"].get<std::string>(), answer);
}

// --- The table -----------------------------------------------------------------------------

// One row a command: docs/automation.md describes each to the tools that use them.
struct Command {
    const char* name;
    std::vector<Arg> args;
    std::string needs; // what the arguments must be, for the error message
    json (*run)(Call&);
    Before before = nullptr;
    After after = nullptr;
};

const std::vector<Command>& table() {
    // Built on the first call and kept for the whole run, so the row that handle() finds stays
    // valid while its handler works.
    static const std::vector<Command> kCommands = {
        {"advance", {{"seconds", numberIn<0, 36000>}}, "\"seconds\" from 0 to 36000", runAdvance},
        {"tap",
         {{"path", isText, Arg::Either}, {"name", isText, Arg::Either}},
         "a \"name\" or a \"path\" text",
         runTap,
         nullptr,
         tapInDriver},
        {"touch",
         {{"x", isNumber}, {"y", isNumber}},
         "numbers \"x\" and \"y\"",
         runTouch,
         touchInGame},
        {"key", {{"key", isKey}}, keyNeeds(), runKey},
        {"reshape",
         {{"width", wholeIn<1, kLargestScreenSide>}, {"height", wholeIn<1, kLargestScreenSide>}},
         "whole numbers \"width\" and \"height\" from 1 to " + std::to_string(kLargestScreenSide),
         runReshape,
         shapeHere},
        {"scene", {}, "", runScene},
        {"state", {}, "", runState},
        {"layer", {}, "", runLayer},
        {"store", {}, "", runStore},
        {"log", {}, "", runLog},
        {"calls", {}, "", runCalls},
        {"screenshot", {{"path", isText}}, "a \"path\"", runScreenshot, shotPlace, shotTaken},
        {"quit", {}, "", runQuit},
    };
    return kCommands;
}

bool argumentsPass(const Command& command, const json& cmd) {
    bool either = false, anyEither = false;
    for (const Arg& arg : command.args) {
        // contains() must come first, as indexing the const object needs the key to exist.
        const bool passes = cmd.contains(arg.name) && arg.ok(cmd[arg.name]);
        if (arg.rule == Arg::Either) {
            anyEither = true;
            either = either || passes;
        } else if (!passes) {
            return false;
        }
    }
    // Rows without either-arguments, including those with no arguments at all, pass here. For tap,
    // {"name": "Play"} fails "path" but passes "name", which is enough.
    return !anyEither || either;
}

} // namespace

std::vector<Automation::CommandInfo> Automation::commands() {
    std::vector<CommandInfo> out;
    for (const Command& command : table()) {
        CommandInfo info{command.name, {}};
        for (const Arg& arg : command.args)
            info.args.push_back(arg.name);
        out.push_back(std::move(info));
    }
    return out;
}

json Automation::handle(const std::string& line, bool& quit) {
    // A lone "\r" is what remains of an empty line that ended in CRLF once its newline was
    // removed.
    if (line.empty() || line == "\r") return error("empty line");
    if (line.size() > kMaxLineBytes)
        return error("line longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes");
    // Measured on the raw text, because the parser would already have built the nested values by
    // the time a parsed result could be inspected.
    if (!jsonDepthWithin(line, kMaxDepth))
        return error("nested deeper than the limit of " + std::to_string(kMaxDepth) + " levels");
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into an error answer.
    json cmd = json::parse(line, nullptr, false);
    if (cmd.is_discarded() || !cmd.is_object()) return error("not a JSON object");
    if (!cmd.contains("cmd") || !cmd["cmd"].is_string()) return error("missing \"cmd\"");
    const std::string name = cmd["cmd"];
    const auto& commands = table();
    auto row = std::find_if(commands.begin(), commands.end(),
                            [&](const Command& c) { return name == c.name; });
    if (row == commands.end()) return error("unknown command '" + name + "'");
    // The hook goes before argumentsPass because it may rewrite or complete cmd; the check then
    // judges what the handler will really read.
    if (row->before)
        if (auto refused = row->before(*driver_, cmd)) return error(*refused);
    if (!argumentsPass(*row, cmd)) return error(name + " needs " + row->needs);
    Call call{*this, world_, platform_, cmd, quit};
    json answer = row->run(call);
    // A failed command skips the second hook, so hooks can count on the fields of a successful
    // answer.
    if (row->after && answer.value("ok", false)) row->after(*driver_, cmd, answer);
    return answer;
}

} // namespace eng
