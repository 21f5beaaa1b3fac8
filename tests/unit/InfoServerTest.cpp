// The local info server, driven as the game drives it: a real process on a free port, real
// HTTP and https requests. The game's start-up tests rely on these answers being exact.
#ifdef REVERSI_INFO_SERVER

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kGetData = "/appli/AppProperty/mysql_GetData.php";
const std::string kIpCheck = "/appli/ipcheck_v2.php";
const char* kForm = "application/x-www-form-urlencoded";
const fs::path kTools = REVERSI_TOOLS_DIR;
const fs::path kScenarios = kTools / "info-server" / "scenarios";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "info-server-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Starts a program with its standard output and error going to `logPath`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child's exit; a child still running after a generous bound is killed, so a
// broken server fails the test instead of hanging it. Returns the exit code, or -1.
int waitExit(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int exitCode = -1;
    std::string output;
};

RunResult runServer(const std::vector<std::string>& flags, const TempDir& dir) {
    std::vector<std::string> argv{REVERSI_INFO_SERVER};
    argv.insert(argv.end(), flags.begin(), flags.end());
    fs::path log = dir.path() / "run.log";
    RunResult result;
    pid_t pid = spawn(argv, log);
    if (pid > 0) result.exitCode = waitExit(pid);
    result.output = readFile(log);
    return result;
}

// An info-server process on a free port, stopped with SIGTERM at the end of the test.
class ServerProcess {
  public:
    ServerProcess(const TempDir& dir, std::vector<std::string> flags) : dir_(dir) {
        fs::path portFile = dir.path() / "port";
        std::vector<std::string> argv{REVERSI_INFO_SERVER, "--port",          "0",
                                      "--port-file",       portFile.string(), "--log"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        pid_ = spawn(argv, dir.path() / "server.log");
        if (pid_ <= 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(portFile)) {
                port_ = std::atoi(readFile(portFile).c_str());
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) stop();
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string log() const { return readFile(dir_.path() / "server.log"); }

    // Stops the server the way a test harness or a developer's Ctrl-C does.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int code = waitExit(pid_);
        pid_ = -1;
        return code;
    }

  private:
    const TempDir& dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

httplib::Result postForm(httplib::Client& client, const std::string& body) {
    return client.Post(kGetData, body, kForm);
}

// One request with the request target exactly as given, not tidied by a client library, as a
// hostile or broken client would send it. Returns the status (0: no answer) and the body.
struct RawReply {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};
RawReply rawRequest(int port, const std::string& method, const std::string& target,
                    const std::string& extraHeaders = "") {
    RawReply reply;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return reply;
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          extraHeaders + "Connection: close\r\n\r\n";
    std::string data;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            data.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::atoi(data.c_str() + 9);
    std::istringstream head(data.substr(0, end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        reply.headers[name] = value;
    }
    reply.body = data.substr(end + 4);
    return reply;
}

// Starts a server whose scenario is given inline.
std::unique_ptr<ServerProcess> startWith(const TempDir& dir, const std::string& scenario) {
    writeFile(dir.path() / "scenario.json", scenario);
    return std::make_unique<ServerProcess>(
        dir, std::vector<std::string>{"--scenario", (dir.path() / "scenario.json").string()});
}

TEST(InfoServer, AllClearScenarioAnswersTheFourQuestionsAndThePages) {
    TempDir dir;
    ServerProcess server(dir, {"--scenario", (kScenarios / "all-clear.json").string()});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());

    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->body, "JP");

    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    ASSERT_EQ(common->status, 200);
    json rows = json::parse(common->body, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << common->body;
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), json{{"Kind", "iPhoneSize"}, {"Data", "1125,2436"}}),
        rows.end());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const json& r) { return r.value("Kind", "") == "iPadModel"; }));

    auto property = postForm(client, "Mode=Property&Bundle=bramble_mini_duel");
    ASSERT_TRUE(property);
    json props = json::parse(property->body, nullptr, false);
    ASSERT_TRUE(props.is_array() && props.size() == 2) << property->body;
    EXPECT_EQ(props[0], (json{{"Bundle", "All"}, {"Maintenance", "false"}}));
    EXPECT_EQ(props[1].value("AndroidVer", ""), "1.0.0");
#ifdef REVERSI_VERSION
    // The all-clear store version is the game's own, so no new-version notice appears.
    EXPECT_EQ(props[1].value("AndroidVer", ""), REVERSI_VERSION);
#endif
    for (const char* key : {"Maintenance", "AndroidAdMob", "AndroidAdMobVideo"}) {
        EXPECT_EQ(props[1].value(key, ""), "false") << key;
    }

    auto news = postForm(client, "Mode=Nortification&OS=Android&Bundle=bramble_mini_duel");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->status, 200);
    EXPECT_EQ(news->body, "null");

    for (const char* page : {"/appli/bramble_mini_duel/help.php", "/appli/privacy/jp/",
                             "/appli/privacy/en/", "/applist/bramble.php"}) {
        auto res = client.Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->status, 200) << page;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u) << page;
        EXPECT_NE(res->body.find("<title>"), std::string::npos) << page;
    }
    // --log names each request with its form; read once stopped, so every line is written.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.log().find("[Mode=Property&Bundle=bramble_mini_duel] -> 200"),
              std::string::npos)
        << server.log();
}

TEST(InfoServer, CommittedScenariosCheckOutAndBrokenOnesAreRefused) {
    TempDir dir;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(kScenarios)) {
        if (entry.path().extension() != ".json") continue;
        auto run = runServer({"--check", "--scenario", entry.path().string()}, dir);
        EXPECT_EQ(run.exitCode, 0) << entry.path() << "\n" << run.output;
        ++checked;
    }
    EXPECT_GE(checked, 6);

    struct Case {
        const char* scenario;
        const char* named; // the message must point at the fault
    };
    const Case cases[] = {
        {R"({"contry": "JP"})", "contry"},
        {R"({"delays": {"country": -1}})", "delays.country"},
        {R"({"delays": {"news": 1}})", "news"},
        {R"({"status": {"property": 99}})", "status.property"},
        {R"({"status": {"property": "500"}})", "status.property"},
        {R"({"raw": {"commonInfo": 5}})", "raw.commonInfo"},
        {R"({"bodyBytes": {"commonInfo": -3}})", "bodyBytes.commonInfo"},
        {R"({"country": "JP",)", "JSON"},
        {R"(["JP"])", "object"},
        {"{\"country\": "
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
         "deep"},
    };
    for (const auto& c : cases) {
        writeFile(dir.path() / "bad.json", c.scenario);
        auto run = runServer({"--check", "--scenario", (dir.path() / "bad.json").string()}, dir);
        EXPECT_EQ(run.exitCode, 2) << c.scenario;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << c.scenario << "\n" << run.output;
    }
}

TEST(InfoServer, ScenarioKeysShapeEachAnswer) {
    TempDir dir;
    auto server = startWith(dir, "{}");
    ASSERT_GT(server->port(), 0) << server->log();
    httplib::Client client("127.0.0.1", server->port());

    struct Case {
        const char* scenario;
        const char* form; // nullptr: the country GET
        int status;
        std::optional<std::string> body;
    };
    const std::string fullAllClear =
        R"([{"Bundle":"All","Maintenance":"false"},{"Bundle":"other_app","AndroidID":"other_app",)"
        R"("AndroidVer":"1.0.0","AndroidAdMob":"false","AndroidAdMobVideo":"false",)"
        R"("ReviewVer":"0.0.0","Maintenance":"false"}])";
    const Case cases[] = {
        // Left out: the all-clear answer, naming the bundle that was asked about.
        {"{}", "Mode=Property&Bundle=other_app", 200, fullAllClear},
        {R"({"country": "US"})", nullptr, 200, "US"},
        {R"({"notification": [{"DiscriptJP": "お知らせ", "DiscriptEN": "News", "LinkURL": "https://www.example.invalid/news"}]})",
         "Mode=Nortification&OS=Android&Bundle=b", 200,
         R"([{"DiscriptJP":"お知らせ","DiscriptEN":"News","LinkURL":"https://www.example.invalid/news"}])"},
        {R"({"commonInfo": "Error: no database"})", "Mode=CommonInfo", 200, "Error: no database"},
        {R"({"commonInfo": [1], "raw": {"commonInfo": "[{\"Kind\": "}})", "Mode=CommonInfo", 200,
         R"([{"Kind": )"},
        {R"({"status": {"country": 503}})", nullptr, 503, "JP"},
        {R"({"status": {"property": 500}, "raw": {"property": "oops"}})", "Mode=Property&Bundle=b",
         500, "oops"},
        {R"({"notification": "null", "bodyBytes": {"notification": 2}})",
         "Mode=Nortification&OS=Android&Bundle=b", 200, "nu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto load = client.Post("/__scenario", c.scenario, "application/json");
        ASSERT_TRUE(load);
        ASSERT_EQ(load->status, 200) << load->body;
        auto res = c.form ? postForm(client, c.form) : client.Get(kIpCheck);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.body) {
            EXPECT_EQ(res->body, *c.body);
        }
    }

    // A padded answer is exactly the size asked for and still the same valid JSON list.
    auto load =
        client.Post("/__scenario", R"({"bodyBytes": {"commonInfo": 2097152}})", "application/json");
    ASSERT_TRUE(load && load->status == 200);
    auto big = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), 2097152u);
    json rows = json::parse(big->body, nullptr, false);
    ASSERT_TRUE(rows.is_array());
    EXPECT_EQ(rows[0], (json{{"Kind", "iPhoneSize"}, {"Data", "1125,2436"}}));
}

TEST(InfoServer, SwitchesFromDownToUpAndKeepsItsScenarioOnABadSwitch) {
    TempDir dir;
    ServerProcess server(dir, {"--scenario", (kScenarios / "server-down.json").string()});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());
    auto down = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);

    auto refused = client.Post("/__scenario", R"({"status": {"country": 200}, "typo": 1})",
                               "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("typo"), std::string::npos);
    auto stillDown = client.Get(kIpCheck);
    ASSERT_TRUE(stillDown);
    EXPECT_EQ(stillDown->status, 503);

    auto up =
        client.Post("/__scenario", readFile(kScenarios / "all-clear.json"), "application/json");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->body, "JP");
}

TEST(InfoServer, DelaysAnAnswerWithoutHoldingUpOthersOrTheStop) {
    TempDir dir;
    auto server = startWith(dir, R"({"delays": {"country": 0.5, "property": 120}})");
    ASSERT_GT(server->port(), 0) << server->log();

    // The delay is a lower bound only: a busy machine may add to it, never take from it.
    httplib::Client client("127.0.0.1", server->port());
    auto start = std::chrono::steady_clock::now();
    auto country = client.Get(kIpCheck);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(country);
    EXPECT_EQ(country->body, "JP");
    EXPECT_GE(waited, std::chrono::milliseconds(500));

    // A client that gives up before a long delay ends gets no answer, as the game's time-out
    // would; the other questions are answered meanwhile.
    httplib::Client impatient("127.0.0.1", server->port());
    impatient.set_read_timeout(std::chrono::milliseconds(300));
    auto late = postForm(impatient, "Mode=Property&Bundle=b");
    EXPECT_FALSE(late);
    EXPECT_EQ(late.error(), httplib::Error::Read);
    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->status, 200);

    // A delayed answer still pending must not keep the server from stopping cleanly.
    EXPECT_EQ(server->stop(), 0);
}

TEST(InfoServer, MalformedRequestsGet4xxAndTheServerStaysUp) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());

    struct Case {
        const char* method;
        std::string path;
        std::string body;
        const char* contentType;
        int status;
    };
    const Case cases[] = {
        {"GET", kGetData, "", kForm, 405},
        {"POST", kIpCheck, "Mode=CommonInfo", kForm, 405},
        {"DELETE", kGetData, "", kForm, 405},
        {"GET", "/appli/nothing.php", "", kForm, 404},
        {"GET", "/appli/../etc/help.php", "", kForm, 404},
        {"POST", kGetData, "", kForm, 400},
        {"POST", kGetData, "Mode=", kForm, 400},
        {"POST", kGetData, "Mode=Whatever", kForm, 400},
        {"POST", kGetData, "Mode=Property", kForm, 400},
        {"POST", kGetData, "Mode=Nortification&Bundle=b", kForm, 400},
        {"POST", kGetData, "Mode=CommonInfo&Mode=Property", kForm, 400},
        {"POST", kGetData, "Mode=Common%zzInfo", kForm, 400},
        {"POST", kGetData, "Mode=CommonInfo%", kForm, 400},
        {"POST", kGetData, R"({"Mode":"CommonInfo"})", "application/json", 415},
        {"POST", kGetData, "Mode=CommonInfo&Pad=" + std::string(70 * 1024, 'a'), kForm, 413},
        {"POST", "/__scenario", std::string(70 * 1024, ' '), "application/json", 413},
        {"POST", "/__scenario", "not json", "application/json", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40));
        httplib::Result res = std::string(c.method) == "GET" ? client.Get(c.path)
                              : std::string(c.method) == "POST"
                                  ? client.Post(c.path, c.body, c.contentType)
                                  : client.Delete(c.path);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // A field in the query string is not a form field.
    auto query = client.Post(kGetData + "?Mode=CommonInfo", "", kForm);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->status, 400);

    auto fine = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServer, HttpsIsVerifiedAgainstTheLocalCaOnly) {
    TempDir dir;
    fs::path ca = dir.path() / "ca";
    const std::string script = (kTools / "make-local-ca.sh").string();
    auto makeCa = [&] {
        pid_t pid = spawn({"/bin/bash", script, ca.string()}, dir.path() / "ca.log");
        return pid > 0 ? waitExit(pid) : -1;
    };
    ASSERT_EQ(makeCa(), 0) << readFile(dir.path() / "ca.log");
    const std::string caPem = readFile(ca / "ca.pem");
    const std::string serverPem = readFile(ca / "server.pem");
    ASSERT_FALSE(caPem.empty());
    ASSERT_FALSE(serverPem.empty());
    EXPECT_EQ(fs::status(ca / "server.key").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // A second run keeps what is there.
    ASSERT_EQ(makeCa(), 0);
    EXPECT_EQ(readFile(ca / "ca.pem"), caPem);
    EXPECT_EQ(readFile(ca / "server.pem"), serverPem);

    ServerProcess server(dir,
                         {"--tls", (ca / "server.pem").string(), (ca / "server.key").string()});
    ASSERT_GT(server.port(), 0) << server.log();

    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        httplib::SSLClient trusting(host, server.port());
        trusting.set_ca_cert_path((ca / "ca.pem").c_str());
        trusting.enable_server_certificate_verification(true);
        auto res = trusting.Get(kIpCheck);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "JP");
    }

    // Without our CA the certificate is not trusted.
    httplib::SSLClient stranger("127.0.0.1", server.port());
    stranger.enable_server_certificate_verification(true);
    auto refused = stranger.Get(kIpCheck);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    // Plain http to the https port gets no answer.
    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(std::chrono::seconds(5));
    auto plainRes = plain.Get(kIpCheck);
    EXPECT_FALSE(plainRes && plainRes->status == 200 && plainRes->body == "JP");

    // Key and certificate swapped: refused at start-up, not at the first request.
    auto swapped = runServer(
        {"--port", "0", "--tls", (ca / "server.key").string(), (ca / "server.pem").string()}, dir);
    EXPECT_EQ(swapped.exitCode, 2) << swapped.output;
}

// A small built site beside a folder that must stay private.
struct SiteFixture {
    TempDir dir;
    fs::path site = dir.path() / "site";
    fs::path secret = dir.path() / "private" / "secret.txt";
    SiteFixture() {
        fs::create_directories(site / "stage");
        fs::create_directories(site / "appli");
        fs::create_directories(secret.parent_path());
        writeFile(secret, "SECRET-CONTENT");
        const char* files[] = {"index.html",  "reversi.js",   "reversi.wasm",
                               "style.css",   "icon-192.png", "manifest.webmanifest",
                               "se_turn.m4a", "se_turn.mp3",  "se_turn.ogg",
                               "bgm.wav",     "data.json",    "font.woff2",
                               "logo.svg",    "blob.bin",     "stage/index.html"};
        for (const char* f : files)
            writeFile(site / f, std::string("file ") + f);
        writeFile(site / ".env", "SECRET-CONTENT");
        writeFile(site / "appli" / "ipcheck_v2.php", "from the site");
        fs::create_symlink(site / "style.css", site / "alias.css");
        fs::create_symlink(secret, site / "leak.txt");
        fs::create_symlink(secret.parent_path(), site / "private");
    }
};

TEST(InfoServer, SiteFilesComeWithTheirTypesAndHeadersBehindTheApi) {
    SiteFixture fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();

    struct Case {
        const char* target;
        const char* file; // the site file that answers
        const char* type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html?automation=1&seed=3", "index.html", "text/html; charset=utf-8"},
        {"/stage/", "stage/index.html", "text/html; charset=utf-8"},
        {"/reversi.js", "reversi.js", "text/javascript; charset=utf-8"},
        {"/reversi.wasm", "reversi.wasm", "application/wasm"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/icon-192.png", "icon-192.png", "image/png"},
        {"/logo.svg", "logo.svg", "image/svg+xml"},
        {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
        {"/se_turn.m4a", "se_turn.m4a", "audio/mp4"},
        {"/se_turn.mp3", "se_turn.mp3", "audio/mpeg"},
        {"/se_turn.ogg", "se_turn.ogg", "audio/ogg"},
        {"/bgm.wav", "bgm.wav", "audio/wav"},
        {"/data.json", "data.json", "application/json"},
        {"/font.woff2", "font.woff2", "font/woff2"},
        {"/blob.bin", "blob.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RawReply res = rawRequest(server.port(), "GET", c.target);
        ASSERT_EQ(res.status, 200);
        EXPECT_EQ(res.body, std::string("file ") + c.file);
        EXPECT_EQ(res.headers["content-type"], c.type);
        EXPECT_EQ(res.headers["x-content-type-options"], "nosniff");
        const std::string csp = res.headers["content-security-policy"];
        for (const char* rule : {"default-src 'self'", "script-src 'self' 'wasm-unsafe-eval'",
                                 "style-src 'self'", "connect-src 'self'", "object-src 'none'"})
            EXPECT_NE(csp.find(rule), std::string::npos) << rule << " in " << csp;
        EXPECT_EQ(res.headers["cache-control"], "no-cache");
        // An unchanged file is not sent again.
        ASSERT_FALSE(res.headers["etag"].empty());
        RawReply again = rawRequest(server.port(), "GET", c.target,
                                    "If-None-Match: " + res.headers["etag"] + "\r\n");
        EXPECT_EQ(again.status, 304);
        EXPECT_TRUE(again.body.empty());
    }

    // The API and its pages answer as without a site, even where the site has the same path.
    httplib::Client client("127.0.0.1", server.port());
    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    EXPECT_EQ(country->body, "JP");
    auto privacy = client.Get("/appli/privacy/en/");
    ASSERT_TRUE(privacy);
    EXPECT_NE(privacy->body.find("Privacy Policy"), std::string::npos);
    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->status, 200);

    // A folder without its slash leads to its index; only GET and HEAD read files.
    RawReply folder = rawRequest(server.port(), "GET", "/stage?x=1");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.headers["location"], "/stage/");
    RawReply post = rawRequest(server.port(), "POST", "/index.html", "Content-Length: 0\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers["allow"], "GET, HEAD");
    RawReply head = rawRequest(server.port(), "HEAD", "/reversi.wasm");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-type"], "application/wasm");
    EXPECT_EQ(rawRequest(server.port(), "GET", "/missing.js").status, 404);
    EXPECT_EQ(server.stop(), 0);

    // Without --site the root is not served.
    TempDir other;
    ServerProcess plain(other, {});
    ASSERT_GT(plain.port(), 0) << plain.log();
    EXPECT_EQ(rawRequest(plain.port(), "GET", "/").status, 404);
}

TEST(InfoServer, PathsOutsideTheSiteAreNeverServed) {
    SiteFixture fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string secretPath = fx.secret.string();
    const std::string targets[] = {
        "/../private/secret.txt",
        "/stage/../../private/secret.txt",
        "/%2e%2e/private/secret.txt",
        "/%2E%2E/%2e%2e/private/secret.txt",
        "/stage/%2e%2e/%2e%2e/private/secret.txt",
        "/..%2fprivate%2fsecret.txt",
        "/stage%2f..%2f..%2fprivate%2fsecret.txt",
        "/..%5cprivate%5csecret.txt",
        "/..\\private\\secret.txt",
        "/alias.css",          // a symlink, even to a file of the site, is never followed
        "/leak.txt",           // a symlink to a file outside
        "/private/secret.txt", // through a symlink to a folder outside
        "/.env",               // hidden files
        "/./index.html",
        "/index.html%00.png",
        "/index.html%00",
        "//" + secretPath.substr(1),
        "/%2f" + secretPath.substr(1),
        secretPath,
        "http://127.0.0.1" + secretPath,
        "/stage//index.html",
        "*",
        "../private/secret.txt",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        RawReply res = rawRequest(server.port(), "GET", target);
        EXPECT_NE(res.status, 200);
        EXPECT_EQ(res.body.find("SECRET-CONTENT"), std::string::npos);
    }
    // Still serving after all that.
    EXPECT_EQ(rawRequest(server.port(), "GET", "/").status, 200);
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServer, RefusesBadFlagsAndNonLoopbackAddresses) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--host", "0.0.0.0"},
        {"--host", "192.168.1.10"},
        {"--host", "::"},
        {"--host", "example.com"},
        {"--host", "127.0.0.1.evil"},
        {"--port", "70000"},
        {"--port", "-1"},
        {"--port", "80a"},
        {"--port"},
        {"--scenario", (dir.path() / "missing.json").string()},
        {"--tls", (dir.path() / "missing.pem").string(), (dir.path() / "missing.key").string()},
        {"--tls", "only-one"},
        {"--site"},
        {"--site", (dir.path() / "no-such-site").string()},
        {"--site", (kScenarios / "all-clear.json").string()},
        {"--frobnicate"},
    };
    for (const auto& flags : cases) {
        auto run = runServer(flags, dir);
        std::string shown;
        for (const auto& f : flags)
            shown += f + " ";
        EXPECT_EQ(run.exitCode, 2) << shown << "\n" << run.output;
        EXPECT_NE(run.output.find("info-server: "), std::string::npos) << shown;
    }
}

} // namespace

#endif // REVERSI_INFO_SERVER
