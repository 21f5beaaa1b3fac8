#include "InfoServer.h"
#include "engine/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>
#include <vector>

namespace infosrv {
namespace {

const std::string kIpCheckPath = "/appli/ipcheck_v2.php";
const std::string kGetDataPath = "/appli/AppProperty/mysql_GetData.php";
const std::string kScenarioPath = "/__scenario";

using Form = std::vector<std::pair<std::string, std::string>>;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one name or value of a URL-encoded form; false on a broken %-escape.
bool decodeFormPart(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size()) return false;
            int hi = hexValue(in[i + 1]);
            int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// Parses the body ourselves rather than taking the library's merged parameters, so that a
// field sent in the query string instead of the form is not mistaken for a form field.
bool parseForm(const std::string& body, Form& form) {
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string part = body.substr(start, end - start);
        if (!part.empty()) {
            std::size_t eq = part.find('=');
            std::string name;
            std::string value;
            if (!decodeFormPart(part.substr(0, eq), name)) return false;
            if (eq != std::string::npos && !decodeFormPart(part.substr(eq + 1), value)) {
                return false;
            }
            form.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return true;
}

// Looks up a field; a field given twice is ambiguous and counts as an error.
enum class Field { Missing, Found, Repeated };
Field findField(const Form& form, const std::string& name, std::string& value) {
    Field state = Field::Missing;
    for (const auto& [n, v] : form) {
        if (n != name) continue;
        if (state == Field::Found) return Field::Repeated;
        value = v;
        state = Field::Found;
    }
    return state;
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=UTF-8");
}

void sendPage(httplib::Response& res, const std::string& title, const std::string& line) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + line +
                       "</p></body></html>\n";
    res.status = 200;
    // The site's own policy: these pages have no script or style, and are never sniffed.
    res.set_header("Content-Security-Policy", SiteFiles::kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(html, "text/html; charset=UTF-8");
}

// Whether the request's Content-Type is `want` (parameters such as a charset allowed).
bool isContentType(const httplib::Request& req, const std::string& want) {
    std::string type = req.get_header_value("Content-Type");
    std::string lower;
    for (char c : type)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.compare(0, want.size(), want) == 0 &&
           (lower.size() == want.size() || lower[want.size()] == ';' || lower[want.size()] == ' ');
}

} // namespace

bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

InfoServer::InfoServer(Scenario scenario, bool logRequests)
    : scenario_(std::make_shared<const Scenario>(std::move(scenario))), logRequests_(logRequests) {}

void InfoServer::setOwnOrigins(const std::string& scheme, const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    ownOrigins_.clear();
    for (std::string name :
         {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), host}) {
        if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
        ownOrigins_.push_back(scheme + "://" + name + suffix);
    }
}

void InfoServer::setScenario(Scenario scenario) {
    auto next = std::make_shared<const Scenario>(std::move(scenario));
    std::lock_guard lock(mutex_);
    scenario_ = std::move(next);
}

std::shared_ptr<const Scenario> InfoServer::scenario() const {
    std::lock_guard lock(mutex_);
    return scenario_;
}

void InfoServer::handle(const httplib::Request& req, httplib::Response& res,
                        ResponseExtras& extras) {
    route(req, res, extras);
    if (logRequests_) logLine(req, res, extras);
}

void InfoServer::route(const httplib::Request& req, httplib::Response& res,
                       ResponseExtras& extras) {
    const std::string& path = req.path;
    const bool get = req.method == "GET" || req.method == "HEAD";
    auto wrongMethod = [&](const char* allowed) {
        res.set_header("Allow", allowed);
        sendError(res, 405, std::string("Method Not Allowed: use ") + allowed);
    };

    if (path == kIpCheckPath) {
        if (!get) return wrongMethod("GET");
        send(res, extras, Question::Country, "");
        return;
    }
    if (path == kGetDataPath) {
        if (req.method != "POST") return wrongMethod("POST");
        handleGetData(req, res, extras);
        return;
    }
    if (path == kScenarioPath && !operatorMode_) {
        if (req.method != "POST") return wrongMethod("POST");
        handleScenario(req, res);
        return;
    }

    // Pages for the in-app page viewer and the start menu's links.
    static const std::regex helpPath(R"(/appli/([A-Za-z0-9_-]{1,64})/help\.php)");
    std::smatch match;
    std::string title;
    std::string line;
    if (std::regex_match(path, match, helpPath)) {
        title = "Help";
        line = "How to play, for the app folder " + match[1].str() + ".";
    } else if (path == "/appli/privacy/jp/") {
        title = "プライバシーポリシー";
        line = "このページは開発用のプライバシーポリシーです。";
    } else if (path == "/appli/privacy/en/") {
        title = "Privacy Policy";
        line = "This is the development privacy policy page.";
    } else if (path == "/applist/bramble.php") {
        title = "Our Apps";
        line = "The list of our apps, served by the local info server.";
    } else if (site_) {
        site_->serve(req, res, extras);
        return;
    } else {
        sendError(res, 404, "Not Found");
        return;
    }
    if (!get) return wrongMethod("GET");
    sendPage(res, title, line);
}

void InfoServer::handleGetData(const httplib::Request& req, httplib::Response& res,
                               ResponseExtras& extras) {
    if (!isContentType(req, "application/x-www-form-urlencoded")) {
        sendError(res, 415, "Unsupported Media Type: send application/x-www-form-urlencoded");
        return;
    }
    Form form;
    if (!parseForm(req.body, form)) {
        sendError(res, 400, "Bad Request: broken %-escape in the form");
        return;
    }
    // Reads a required field; answers 400 and gives false when it is missing, empty or
    // given twice.
    auto required = [&](const char* name, std::string& value) {
        Field state = findField(form, name, value);
        if (state == Field::Missing || (state == Field::Found && value.empty())) {
            sendError(res, 400, std::string("Bad Request: missing form field \"") + name + "\"");
            return false;
        }
        if (state == Field::Repeated) {
            sendError(res, 400, std::string("Bad Request: form field \"") + name + "\" repeated");
            return false;
        }
        return true;
    };

    std::string mode;
    if (!required("Mode", mode)) return;
    if (mode == "CommonInfo") {
        send(res, extras, Question::CommonInfo, "");
    } else if (mode == "Property") {
        std::string bundle;
        if (!required("Bundle", bundle)) return;
        send(res, extras, Question::Property, bundle);
    } else if (mode == "Nortification") {
        std::string os;
        std::string bundle;
        if (!required("OS", os) || !required("Bundle", bundle)) return;
        send(res, extras, Question::Notification, bundle);
    } else {
        sendError(res, 400, "Bad Request: unknown Mode");
    }
}

void InfoServer::handleScenario(const httplib::Request& req, httplib::Response& res) {
    // The server only ever binds a loopback address; this check keeps the switch local even
    // if that ever changes.
    if (!isLoopbackAddress(req.remote_addr)) {
        sendError(res, 403, "Forbidden: the scenario can only be changed from this machine");
        return;
    }
    // Any web page the developer opens may post to this server. A page's plain form or
    // no-cors request can only send a few content types, never application/json, and a
    // browser names the page's origin on a cross-origin post: so only JSON from no origin
    // (a tool such as curl or a test) or from this server's own pages switches the scenario.
    if (!isContentType(req, "application/json")) {
        sendError(res, 415, "Unsupported Media Type: send the scenario as application/json");
        return;
    }
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (std::find(ownOrigins_.begin(), ownOrigins_.end(), origin) == ownOrigins_.end()) {
            sendError(res, 403, "Forbidden: the scenario cannot be changed from another origin");
            return;
        }
    }
    auto parsed = Scenario::parse(req.body);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        sendError(res, 400, "Bad Request: scenario refused: " + *message);
        return;
    }
    setScenario(std::move(std::get<Scenario>(parsed)));
    res.status = 200;
    res.set_content("scenario loaded\n", "text/plain; charset=UTF-8");
}

void InfoServer::send(httplib::Response& res, ResponseExtras& extras, Question q,
                      const std::string& bundle) {
    std::shared_ptr<const Scenario> current = scenario();
    // A large answer (a scenario's bodyBytes, up to 64 MiB) is made once and its one copy
    // sent to every client that asks while any still holds it, so clients that do not read
    // cost no memory of their own.
    constexpr std::size_t kShareFrom = 64 * 1024;
    SharedReply& slot = shared_[static_cast<std::size_t>(q)];
    std::shared_ptr<const Reply> reply;
    if (slot.scenario == current && slot.bundle == bundle) reply = slot.reply.lock();
    if (!reply) {
        reply = std::make_shared<const Reply>(answer(*current, q, bundle));
        if (reply->body.size() >= kShareFrom) slot = {current, bundle, reply};
    }
    // The server holds the answer on a timer, so a long delay holds no thread: any number of
    // delayed questions leave every other request answered at once.
    extras.delaySeconds = reply->delaySeconds;
    res.status = reply->status;
    if (reply->body.size() >= kShareFrom) {
        res.set_header("Content-Type", reply->contentType);
        extras.body = std::shared_ptr<const std::string>(reply, &reply->body);
    } else {
        res.set_content(reply->body, reply->contentType);
    }
}

void InfoServer::logLine(const httplib::Request& req, const httplib::Response& res,
                         const ResponseExtras& extras) const {
    if (operatorMode_) {
        // One line a request: what was asked and how it went, nothing a player sent.
        const long long bytes = extras.file ? static_cast<long long>(extras.fileLength)
                                            : static_cast<long long>(res.body.size());
        std::fprintf(stderr, "info-server: %s %s %d %lld\n",
                     eng::printableForLog(req.method, 16).c_str(),
                     eng::printableForLog(req.path, 120).c_str(), res.status, bytes);
        return;
    }
    std::string line = req.method + " " + eng::printableForLog(req.path, 80);
    if (req.path == kGetDataPath && !req.body.empty())
        line += " [" + eng::printableForLog(req.body, 80) + "]";
    line += " -> " + std::to_string(res.status);
    std::fprintf(stderr, "info-server: %s\n", line.c_str());
}

} // namespace infosrv
