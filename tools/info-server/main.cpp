// The info server: it answers the game's four start-up questions from a scenario file and
// serves the pages the page viewer opens. Run two ways:
//   - for development and tests (--scenario): on a loopback address only, its answers
//     switchable by any local process through /__scenario;
//   - for the maker's players (--answers, the operator mode): answers from a file that is
//     read again on SIGHUP, no /__scenario, on any address, a Unix socket or the socket
//     systemd hands over, behind nginx; one log line per request.
#include "InfoServer.h"
#include "Scenario.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::optional<std::string> scenarioPath; // test mode
    std::optional<std::string> answersPath;  // operator mode
    std::optional<std::string> unixPath;
    std::optional<std::string> checkPath;
    int port = 8080;
    std::string host = "127.0.0.1";
    std::optional<std::string> certPath;
    std::optional<std::string> keyPath;
    std::optional<std::string> portFile;
    std::optional<std::string> siteDir;
    bool log = false;
    bool check = false;
    infosrv::HttpLimits limits;
};

// Returned for bad flags, a bad scenario, site folder or certificate, all found before the port is
// bound. kExitRuntime covers a failed bind, a port file that cannot be written and an unexpected
// stop.
constexpr int kExitUsage = 2;
constexpr int kExitRuntime = 1;

void printUsage(std::FILE* to) {
    std::fputs("usage: info-server [--scenario FILE | --answers FILE] [--port N] [--host ADDR]\n"
               "                   [--unix PATH] [--tls CERT KEY] [--port-file FILE] [--site DIR]\n"
               "                   [--log] [--check [FILE]]\n"
               "                   [--idle-timeout S] [--header-timeout S] [--body-timeout S]\n"
               "                   [--write-timeout S] [--max-connections N]\n"
               "  --scenario FILE   answers to give (JSON); default: all clear\n"
               "  --answers FILE    operator mode: answers from FILE (the scenario format),\n"
               "                    read again on SIGHUP; no /__scenario; any --host;\n"
               "                    a log line per request\n"
               "  --unix PATH       operator mode: listen on this Unix socket\n"
               "  --port N          port to listen on, 0 picks a free one (default 8080)\n"
               "  --host ADDR       loopback address to bind: 127.x.y.z, ::1 or localhost\n"
               "  --tls CERT KEY    serve https with this certificate and key (PEM)\n"
               "  --port-file FILE  write the port there once listening\n"
               "  --site DIR        also serve the built web site in DIR at /\n"
               "  --log             print each request to standard error\n"
               "  --idle-timeout S, --header-timeout S, --body-timeout S, --write-timeout S\n"
               "                    close a connection idle, sending its headers or its body,\n"
               "                    or not taking its answer for longer (default 15, 10, 10, 30)\n"
               "  --max-connections N  connections at once (default 4000, or what the\n"
               "                    open-file limit allows); the longest idle one makes room\n"
               "  --check [FILE]    only check FILE (or the --scenario/--answers file), exit\n"
               "SIGHUP reads the --scenario or --answers file again (a bad one is refused).\n"
               "In test mode, POST a scenario JSON to /__scenario to switch scenarios.\n",
               to);
}

// Takes digits alone, so a sign or a space is refused. At most five digits keep the sum at 99999
// or below, far from int overflow: "70000" passes the loop and fails the range check after it. 0
// is valid and asks for a free port.
std::optional<int> parsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    return value;
}

// Seconds for a time-out flag: a decimal number above 0 and at most an hour.
std::optional<double> parseSeconds(const std::string& text) {
    // The character check comes first because strtod by itself also accepts leading spaces, signs,
    // exponents, hex, "inf" and "nan".
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The end pointer catches what the character check lets through: for "1.2.3" strtod stops
    // after "1.2", and for "." it converts nothing. "0.0" converts but is not above 0.
    if (end != text.c_str() + text.size() || !(value > 0.0) || value > 3600.0) return std::nullopt;
    return value;
}

// Returns an error text, or nothing when the flags are good.
std::optional<std::string> parseArgs(const std::vector<std::string>& args, Options& opt) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::size_t n) -> bool { return i + n < args.size(); };
        if (a == "--scenario") {
            if (!value(1)) return "--scenario needs a file";
            opt.scenarioPath = args[++i];
        } else if (a == "--answers") {
            if (!value(1)) return "--answers needs a file";
            opt.answersPath = args[++i];
        } else if (a == "--unix") {
            if (!value(1) || args[i + 1].empty()) return "--unix needs a socket path";
            opt.unixPath = args[++i];
        } else if (a == "--port") {
            if (!value(1)) return "--port needs a number";
            auto port = parsePort(args[++i]);
            if (!port) return "--port must be a number from 0 to 65535, not \"" + args[i] + "\"";
            opt.port = *port;
        } else if (a == "--host") {
            if (!value(1)) return "--host needs an address";
            opt.host = args[++i];
        } else if (a == "--tls") {
            if (!value(2)) return "--tls needs a certificate file and a key file";
            opt.certPath = args[++i];
            opt.keyPath = args[++i];
        } else if (a == "--port-file") {
            if (!value(1)) return "--port-file needs a file";
            opt.portFile = args[++i];
        } else if (a == "--site") {
            if (!value(1)) return "--site needs a folder";
            opt.siteDir = args[++i];
        } else if (a == "--idle-timeout" || a == "--header-timeout" || a == "--body-timeout" ||
                   a == "--write-timeout") {
            if (!value(1)) return a + " needs a number of seconds";
            auto seconds = parseSeconds(args[++i]);
            if (!seconds)
                return a + " must be seconds above 0, at most 3600, not \"" + args[i] + "\"";
            double& field = a == "--idle-timeout"     ? opt.limits.idleSeconds
                            : a == "--header-timeout" ? opt.limits.headerSeconds
                            : a == "--body-timeout"   ? opt.limits.bodySeconds
                                                      : opt.limits.writeStallSeconds;
            field = *seconds;
        } else if (a == "--max-connections") {
            if (!value(1)) return "--max-connections needs a number";
            const std::string& text = args[++i];
            if (text.empty() || text.size() > 6 ||
                text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1)
                return "--max-connections must be a number from 1 to 999999, not \"" + text + "\"";
            opt.limits.maxConnections = static_cast<std::size_t>(std::stoi(text));
        } else if (a == "--log") {
            opt.log = true;
        } else if (a == "--check") {
            opt.check = true;
            if (value(1) && args[i + 1].rfind("-", 0) != 0) opt.checkPath = args[++i];
        } else {
            return "unknown flag \"" + a + "\"";
        }
    }
    if (opt.host == "localhost") opt.host = "127.0.0.1";
    if (opt.scenarioPath && opt.answersPath)
        return "--scenario (tests) and --answers (operator mode) exclude each other";
    if (opt.unixPath && !opt.answersPath) return "--unix is for the operator mode (--answers)";
    // In test mode the answers can be switched by anyone who reaches the server: it is for
    // one developer's machine and never for a network. The operator mode has no switch.
    if (!opt.answersPath && !infosrv::isLoopbackAddress(opt.host)) {
        return "--host \"" + opt.host +
               "\" is not a loopback address; in test mode the server only listens on "
               "127.0.0.1, ::1 or localhost (the operator mode, --answers, listens anywhere)";
    }
    return std::nullopt;
}

bool readable(const std::string& path) {
    std::ifstream in(path);
    return static_cast<bool>(in);
}

// Writes the port through a temporary file and a rename, so a test that polls for the
// file never reads half of it.
bool writePortFile(const std::string& path, int port) {
    // The temporary file sits beside its target because a rename cannot cross file systems, and
    // the process id keeps two servers given the same path from writing to one temporary file.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        out << port << "\n";
        // Closed by hand because buffered text may reach the disk only now: a full disk can show
        // up here and not at the write above.
        out.close();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

// The first socket systemd hands over (socket activation): descriptors from 3 on, named by
// LISTEN_FDS for the process LISTEN_PID.
constexpr int kFirstHandedOverFd = 3;
bool handedOverSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::atol(pid) != static_cast<long>(getpid()) || std::atoi(fds) < 1)
        return false;
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(kFirstHandedOverFd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 &&
           type == SOCK_STREAM;
}

// A listening Unix socket at `path`. A stale socket file there (one left by a server that
// was killed) is replaced; anything else there is left alone and refused. Its mode follows
// the umask.
infosrv::UniqueFd listenUnix(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        error = "the path is too long for a socket";
        return {};
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "something that is not a socket is there";
            return {};
        }
        ::unlink(path.c_str());
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    infosrv::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 1024) != 0) {
        error = std::strerror(errno);
        return {};
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        }
    }
    Options opt;
    if (auto error = parseArgs(args, opt)) {
        std::fprintf(stderr, "info-server: %s\n", error->c_str());
        printUsage(stderr);
        return kExitUsage;
    }

    const bool operatorMode = opt.answersPath.has_value();
    // The file the answers come from (and are read again from on SIGHUP), if any.
    const std::optional<std::string> answersFile =
        operatorMode ? opt.answersPath : opt.scenarioPath;
    if (opt.check && opt.checkPath) {
        auto loaded = infosrv::Scenario::load(*opt.checkPath);
        if (auto* message = std::get_if<std::string>(&loaded)) {
            std::fprintf(stderr, "info-server: bad answers: %s\n", message->c_str());
            return kExitUsage;
        }
        std::fprintf(stdout, "info-server: %s is good\n", opt.checkPath->c_str());
        return 0;
    }
    infosrv::Scenario scenario;
    if (answersFile) {
        auto loaded = infosrv::Scenario::load(*answersFile);
        if (auto* message = std::get_if<std::string>(&loaded)) {
            std::fprintf(stderr, "info-server: bad %s: %s\n", operatorMode ? "answers" : "scenario",
                         message->c_str());
            return kExitUsage;
        }
        scenario = std::get<infosrv::Scenario>(std::move(loaded));
    }
    if (opt.check) {
        std::fprintf(stdout, "info-server: %s %s is good\n", operatorMode ? "answers" : "scenario",
                     answersFile ? answersFile->c_str() : "(built-in all clear)");
        return 0;
    }

    infosrv::InfoServer info(std::move(scenario), opt.log || operatorMode);
    info.setOperatorMode(operatorMode);
    if (opt.siteDir) {
        auto site = infosrv::SiteFiles::open(*opt.siteDir);
        if (auto* message = std::get_if<std::string>(&site)) {
            std::fprintf(stderr, "info-server: %s\n", message->c_str());
            return kExitUsage;
        }
        auto& files = std::get<infosrv::SiteFiles>(site);
        std::fprintf(stderr, "info-server: serving the site %s at /\n", files.root().c_str());
        info.serveSite(std::move(files));
    }
    opt.limits.maxBodyBytes = infosrv::InfoServer::kMaxRequestBytes;
    infosrv::HttpServer server(
        opt.limits, [&info](const httplib::Request& req, httplib::Response& res,
                            infosrv::ResponseExtras& extras) { info.handle(req, res, extras); });
    if (opt.log || operatorMode) {
        server.setRefusalLog([](const std::string& line) {
            std::fprintf(stderr, "info-server: %s\n", line.c_str());
        });
    }
    if (opt.certPath) {
        for (const std::string* file : {&*opt.certPath, &*opt.keyPath}) {
            if (!readable(*file)) {
                std::fprintf(stderr, "info-server: cannot read %s\n", file->c_str());
                return kExitUsage;
            }
        }
        if (auto error = server.useTls(*opt.certPath, *opt.keyPath)) {
            std::fprintf(stderr, "info-server: %s: %s, %s\n", error->c_str(), opt.certPath->c_str(),
                         opt.keyPath->c_str());
            return kExitUsage;
        }
    }

    // Stop cleanly on SIGINT and SIGTERM: the signals are taken by a thread of their own,
    // which stops the server from outside its accept loop. Blocked before any other thread
    // starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP); // read the answers again
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Where to listen: the socket systemd hands over, a Unix socket, or an address and port.
    int port = 0;
    bool ownSocketFile = false;
    if (operatorMode && !opt.unixPath && handedOverSocket()) {
        if (!server.listenOn(infosrv::UniqueFd(kFirstHandedOverFd))) {
            std::fprintf(stderr, "info-server: the socket systemd handed over is not usable\n");
            return kExitRuntime;
        }
        std::fprintf(stderr, "info-server: listening on the socket systemd handed over\n");
    } else if (opt.unixPath) {
        std::string error;
        infosrv::UniqueFd fd = listenUnix(*opt.unixPath, error);
        if (!fd || !server.listenOn(std::move(fd))) {
            std::fprintf(stderr, "info-server: cannot listen on %s: %s\n", opt.unixPath->c_str(),
                         error.c_str());
            return kExitRuntime;
        }
        ownSocketFile = true;
        std::fprintf(stderr, "info-server: listening on unix:%s\n", opt.unixPath->c_str());
    } else {
        port = server.bind(opt.host, opt.port);
        if (port <= 0) {
            std::fprintf(stderr, "info-server: cannot listen on %s port %d\n", opt.host.c_str(),
                         opt.port);
            return kExitRuntime;
        }
        const bool v6 = opt.host.find(':') != std::string::npos;
        std::fprintf(stderr, "info-server: listening on %s://%s%s%s:%d/\n",
                     opt.certPath ? "https" : "http", v6 ? "[" : "", opt.host.c_str(),
                     v6 ? "]" : "", port);
    }

    info.setOwnOrigins(opt.certPath ? "https" : "http", opt.host, port);
    // A plain thread, not a std::thread: the sanitizer build checks the virtual call that
    // ends a std::thread through a pipe, and with the descriptor table full (a client flood,
    // descriptors inherited from a careless parent) that check fails and aborts the stop.
    struct SignalWait {
        sigset_t* signals;
        infosrv::HttpServer* server;
        infosrv::InfoServer* info;
        const std::optional<std::string>* answersFile;
        std::atomic<bool> stopRequested{false};
    } wait{&stopSignals, &server, &info, &answersFile};
    pthread_t signalThread{};
    auto waitForStop = [](void* arg) -> void* {
        auto* w = static_cast<SignalWait*>(arg);
        while (true) {
            int sig = 0;
            sigwait(w->signals, &sig);
            if (sig != SIGHUP) break;
            // The answers are swapped whole between two requests: a connection open now
            // keeps going, and every request read after this gets the new answers.
            const std::optional<std::string>& file = *w->answersFile;
            if (!file) {
                std::fprintf(stderr, "info-server: SIGHUP: no answers file to read again\n");
                continue;
            }
            auto loaded = infosrv::Scenario::load(*file);
            if (auto* message = std::get_if<std::string>(&loaded)) {
                std::fprintf(stderr, "info-server: SIGHUP: kept the answers in use: %s\n",
                             message->c_str());
                continue;
            }
            w->info->setScenario(std::get<infosrv::Scenario>(std::move(loaded)));
            std::fprintf(stderr, "info-server: answers read again from %s\n", file->c_str());
        }
        w->stopRequested = true;
        w->server->stop();
        return nullptr;
    };
    if (pthread_create(&signalThread, nullptr, waitForStop, &wait) != 0) {
        std::fprintf(stderr, "info-server: cannot start the signal thread\n");
        return kExitRuntime;
    }
    std::atomic<bool>& stopRequested = wait.stopRequested;

    int rc = 0;
    if (opt.portFile && port > 0 && !writePortFile(*opt.portFile, port)) {
        std::fprintf(stderr, "info-server: cannot write the port file %s\n", opt.portFile->c_str());
        rc = kExitRuntime;
    } else if (!server.run() && !stopRequested) {
        std::fprintf(stderr, "info-server: the server stopped unexpectedly\n");
        rc = kExitRuntime;
    }
    if (!stopRequested) kill(getpid(), SIGTERM); // wake the signal thread so it can end
    pthread_join(signalThread, nullptr);
    if (ownSocketFile) ::unlink(opt.unixPath->c_str());
    std::fprintf(stderr, "info-server: stopped\n");
    return rc;
}
