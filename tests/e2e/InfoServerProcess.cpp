/*
 * Runs the info server as a child process for one test and gives the game what it needs to reach
 * it. The constructor makes a temporary directory, starts the server and waits for the port file;
 * switchTo() and config() then build on that port. The destructor stops the child before it
 * deletes the directory holding its log and the configs. Built without REVERSI_INFO_SERVER,
 * nothing is started and the port stays 0, so a test has to check port() first.
 */
#include "e2e/InfoServerProcess.h"
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int spawnQuiet(const std::vector<std::string>& args, const std::string& errFile) {
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the spawn call. The list must end in
    // a null pointer.
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified, so it is set back to -1.
    // The destructor relies on that: kill() with -1 would signal every process it may reach.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string scenarioPath(const std::string& name) {
    return std::string(REVERSI_SOURCE_DIR) + "/tools/info-server/scenarios/" + name;
}

InfoServerProcess::InfoServerProcess(const std::string& scenarioFile,
                                     std::vector<std::string> extra)
    : dir_(makeTempDir()) {
#ifdef REVERSI_INFO_SERVER
    fs::path portFile = fs::path(dir_) / "port";
    // Port 0 lets the server take a free port, which it reports through the port file.
    std::vector<std::string> args{REVERSI_INFO_SERVER, "--port",          "0",
                                  "--port-file",       portFile.string(), "--log"};
    if (!scenarioFile.empty()) {
        args.push_back("--scenario");
        args.push_back(scenarioFile);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawnQuiet(args, (fs::path(dir_) / "server.log").string());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A failed start skips the wait; a server that writes no port file within 60 seconds leaves
    // port_ at 0.
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        if (fs::exists(portFile)) {
            port_ = std::atoi(readFile(portFile.string()).c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#else
    (void)scenarioFile;
    (void)extra;
#endif
}

InfoServerProcess::~InfoServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st = 0;
        // Waiting reaps the child and makes sure it no longer writes to the log when the directory
        // goes.
        waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string InfoServerProcess::log() const {
    return readFile(fs::path(dir_) / "server.log");
}

bool InfoServerProcess::switchTo(const std::string& scenarioFile) const {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/__scenario", readFile(scenarioFile), "application/json");
    // The result is empty when no answer came, so it is tested before the status is read.
    return r && r->status == 200;
}

std::string InfoServerProcess::config(const std::string& scheme, const std::string& host,
                                      const std::string& caFile,
                                      const std::string& extraSettings) const {
    // The hash gives each set of extra settings its own file name, so configs for different
    // settings can exist side by side.
    fs::path p =
        fs::path(dir_) / ("config-" + scheme + "-" +
                          std::to_string(std::hash<std::string>{}(extraSettings)) + ".json");
    std::string json =
        "{\"infoServerUrl\":\"" + scheme + "://" + host + ":" + std::to_string(port_) + "\"";
    if (!caFile.empty()) json += ",\"caFile\":\"" + caFile + "\"";
    if (!extraSettings.empty()) json += "," + extraSettings;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << json << "}";
    return p.string();
}

} // namespace e2e
