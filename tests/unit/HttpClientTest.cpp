/*
 * Runs the libcurl-based client against httplib servers on loopback and checks what each request
 * ends with: success, status, body and error text. A fixture registers its handlers, starts a
 * server on a free port and serves from a second thread, while the test thread drives the client
 * by calling poll() until the request is done. Small handlers each provoke one behaviour, such as
 * a slow answer, a redirect or a body of a chosen size. The https tests first create their own CA
 * and server certificates with the openssl command. The address rules are also checked directly,
 * without a server.
 */
#include "desktop/CurlHttpClient.h"
#include "desktop/HttpSecurity.h"
#include "engine/Log.h"
#include "engine/PercentEncoding.h"
#include "unit/PlatformTestFiles.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

namespace {

using eng::CurlHttpClient;
using eng::HttpRequest;

// An httplib server on a free loopback port, serving from its own thread.
template <class ServerT> class LocalServer {
  public:
    template <class... Args>
    explicit LocalServer(Args&&... args) : server(std::forward<Args>(args)...) {}
    // Binds on the calling thread, so the port is known before the serving thread exists, and
    // returns once the server reports that it runs. Handlers are registered before this call,
    // because from here on the other thread reads them.
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: the flag lets a handler still sleeping in /slow leave its loop, stop()
    // ends the listening, and only then can the join return soon. A thread that was never started
    // is not joinable and is passed over.
    ~LocalServer() {
        stopping = true;
        server.stop();
        if (thread.joinable()) thread.join();
    }
    // Needs start() to have run: before that the port is still 0.
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    ServerT server;
    int port = 0;
    std::thread thread;
    // Atomic because the test thread sets it while a handler on a server thread reads it.
    std::atomic<bool> stopping{false};
};

// Polls like the frame loop until the request is done (a generous safety bound, no timing check).
void pollUntilDone(CurlHttpClient& client, const std::shared_ptr<HttpRequest>& r) {
    // The bound lies above the longest request timeout used here, 20 s, so a request normally ends
    // by its own timeout first. The steady clock keeps it independent of changes to the system
    // time.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!r->done && std::chrono::steady_clock::now() < give_up) {
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A failure here returns from this helper only; the calling test goes on to its own checks.
    ASSERT_TRUE(r->done);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own server, port
// and thread.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        http.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello there", "text/plain");
        });
        http.server.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        http.server.Get("/notfound",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Answers with four parts joined by bars: the raw body as sent, two fields as the server
        // decoded them, and the content type. One answer thus shows both the encoding on the wire
        // and that it decodes back.
        http.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body + "|" + req.get_param_value("a b&c=d") + "|" +
                                req.get_param_value("名前") + "|" +
                                req.get_header_value("Content-Type"),
                            "text/plain");
        });
        http.server.Get("/size/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
        });
        // Sends the body without a Content-Length, in parts of at most 65536 bytes; offset is what
        // has been sent so far. For a total of 100000 the parts are 65536 and 34464 bytes, then
        // done() ends the body.
        http.server.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            std::size_t total = std::stoul(req.matches[1]);
            res.set_chunked_content_provider(
                "text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    std::string part(std::min<std::size_t>(65536, total - offset), 'y');
                    return sink.write(part.data(), part.size());
                });
        });
        // Sleeps up to 300 x 10 ms, about 3 s, which outlasts the 1 s timeout in TimesOut. The
        // short steps let the destructor's flag end it early.
        http.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 300 && !http.stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        http.server.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("u"), std::stoi(req.get_param_value("code")));
        });
        // The POST twin of the handler above: a form post that is to be redirected reaches /to as
        // a POST first.
        http.server.Post("/to", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("u"), std::stoi(req.get_param_value("code")));
        });
        // The two /method handlers answer with the method that arrived, so a test can tell whether
        // a redirect turned a POST into a GET and whether the body came along.
        http.server.Post("/method", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("POST " + req.body, "text/plain");
        });
        http.server.Get("/method", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("GET", "text/plain");
        });
        http.start();
    }
    // Gives an address that redirects to the target. The target is encoded as one form value, so
    // its own & and = stay part of u; this is what lets hops be nested, each /to request decoding
    // one layer.
    std::string hop(const std::string& target, int code = 302) {
        return http.url("/to?code=" + std::to_string(code) + "&" +
                        eng::encodeForm({{"u", target}}));
    }
    LocalServer<httplib::Server> http;
    // The clients keep to the test bodies as locals, so they are gone before this log, whose
    // address they were given.
    eng::Log log{false};
};

TEST_F(HttpClientTest, GetsFromALoopbackServer) {
    CurlHttpClient client(&log);
    EXPECT_FALSE(client.busy());
    auto r = client.get(http.url("/hello"), 10);
    // Still open even on loopback: the request completes through poll(), not inside get().
    EXPECT_FALSE(r->done);
    EXPECT_TRUE(client.busy());
    pollUntilDone(client, r);
    EXPECT_TRUE(r->success) << r->error;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hello there");
    EXPECT_TRUE(r->error.empty());
    EXPECT_FALSE(client.busy());
}

// A complete HTTP answer with an error status counts as a failure, but the status is kept; a
// timeout, in contrast, leaves it at 0.
TEST_F(HttpClientTest, ErrorStatusesFailWithTheirCode) {
    CurlHttpClient client(&log);
    for (auto [path, status] : {std::pair{"/fail", 500}, std::pair{"/notfound", 404}}) {
        auto r = client.get(http.url(path), 10);
        pollUntilDone(client, r);
        EXPECT_FALSE(r->success);
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->error, "HTTP " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, FormFieldsAreEncodedInOrder) {
    // A space becomes %20 and a real plus %2B, so a plus never stands for a space; names are
    // encoded like values, and the fields keep the order given.
    EXPECT_EQ(eng::encodeForm({{"a b&c=d", "x+y"}, {"Mode", "CommonInfo"}}),
              "a%20b%26c%3Dd=x%2By&Mode=CommonInfo");
    CurlHttpClient client(&log);
    auto r =
        client.postForm(http.url("/echo"), {{"a b&c=d", "1 2"}, {"名前", "日本語 テキスト"}}, 10);
    pollUntilDone(client, r);
    ASSERT_TRUE(r->success) << r->error;
    EXPECT_EQ(r->body, "a%20b%26c%3Dd=1%202&%E5%90%8D%E5%89%8D=%E6%97%A5%E6%9C%AC%E8%AA%9E%20%E3%"
                       "83%86%E3%82%AD%E3%82%B9%E3%83%88"
                       "|1 2|日本語 テキスト|application/x-www-form-urlencoded");
}

// The refusal happens inside get() and postForm() themselves. Among the cases are a host name that
// merely starts with a loopback address, a neighbour of ::1, other schemes, and text that is no
// address at all.
TEST_F(HttpClientTest, RefusedAddressesFailAtOnceWithoutTraffic) {
    CurlHttpClient client(&log);
    for (const char* url :
         {"http://example.invalid/", "http://10.0.0.1/", "http://127.0.0.1.example.invalid/",
          "http://[::2]/", "http://0.0.0.0/", "ftp://127.0.0.1/", "file:///etc/passwd",
          "gopher://127.0.0.1/", "not a url", ""}) {
        SCOPED_TRACE(url);
        auto r = client.get(url, 10);
        EXPECT_TRUE(r->done); // before any poll: nothing was handed to curl
        EXPECT_FALSE(r->success);
        EXPECT_FALSE(r->error.empty());
        EXPECT_FALSE(client.busy());
        auto p = client.postForm(url, {{"a", "b"}}, 10);
        EXPECT_TRUE(p->done);
        EXPECT_FALSE(p->success);
    }
}

// Loopback means the whole 127.x.x.x range written as four decimal numbers, ::1 with or without
// brackets, and localhost in any letter case. Short or hexadecimal spellings such as 127.1 are
// turned down, although some resolvers would read them as loopback.
TEST(HttpRules, LoopbackHosts) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"localhost", true},
        {"LocalHost", true},
        {"[::1]", true},
        {"::1", true},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"127.1", false},
        {"0x7f.0.0.1", false},
        {"localhost.example", false},
        {"[::2]", false},
        {"[::ffff:10.0.0.1]", false},
        {"example.com", false},
        {"", false},
    };
    for (auto [host, loopback] : cases)
        EXPECT_EQ(eng::net::isLoopbackHost(host), loopback) << host;
    // A result that tests false means the address is allowed: https may go to other hosts, plain
    // http to loopback.
    EXPECT_FALSE(eng::net::refusalReason("https://example.com/x"));
    EXPECT_FALSE(eng::net::refusalReason("HTTP://LOCALHOST:8080/"));
    EXPECT_TRUE(eng::net::refusalReason("http://user@example.com/"));
    // What stands before the @ is user information, so the host here is example.com and not
    // 127.0.0.1.
    EXPECT_TRUE(eng::net::refusalReason("http://127.0.0.1@example.com/"));
}

// The cap itself is still accepted and one byte more fails, both with an announced length and with
// a chunked body whose size shows only as it arrives.
TEST_F(HttpClientTest, AnswersOverOneMebibyteFail) {
    CurlHttpClient client(&log);
    const std::size_t cap = CurlHttpClient::maxBodyBytes;
    const std::pair<std::string, bool> cases[] = {
        {"/size/" + std::to_string(cap), true},
        {"/size/" + std::to_string(cap + 1), false},
        {"/chunked/" + std::to_string(cap), true}, // no length given: the write callback counts
        {"/chunked/" + std::to_string(cap + 1), false},
    };
    for (const auto& [path, ok] : cases) {
        SCOPED_TRACE(path);
        auto r = client.get(http.url(path), 20);
        pollUntilDone(client, r);
        EXPECT_EQ(r->success, ok) << r->error;
        if (ok) {
            EXPECT_EQ(r->body.size(), cap);
        } else {
            EXPECT_NE(r->error.find("too large"), std::string::npos) << r->error;
            // A failed request hands over no partial body, even though up to a cap's worth of
            // bytes may already have come in.
            EXPECT_TRUE(r->body.empty());
        }
    }
}

TEST_F(HttpClientTest, TimesOut) {
    CurlHttpClient client(&log);
    auto r = client.get(http.url("/slow"), 1);
    pollUntilDone(client, r);
    EXPECT_FALSE(r->success);
    // The handler had not answered when the second ran out, so there is no status to report.
    EXPECT_EQ(r->status, 0);
    EXPECT_NE(r->error.find("timed out"), std::string::npos) << r->error;
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWithinTheRules) {
    CurlHttpClient client(&log);
    // Two loopback hops, then the page.
    auto ok = client.get(hop(hop(http.url("/hello"))), 10);
    pollUntilDone(client, ok);
    EXPECT_TRUE(ok->success) << ok->error;
    EXPECT_EQ(ok->body, "hello there");

    // A relative target works too.
    auto rel = client.get(http.url("/to?code=301&u=%2Fhello"), 10);
    // The server decodes u to /hello and sends it as the Location, which has to be resolved
    // against the address of the request.
    pollUntilDone(client, rel);
    EXPECT_EQ(rel->body, "hello there");

    // Plain http away from this machine is refused, however it is reached.
    for (const char* away :
         {"http://example.invalid/x", "ftp://127.0.0.1/", "file:///etc/passwd"}) {
        // The first address is loopback and passes the check in get(), so the refusal must come
        // from checking the redirect target; the error text tells the two apart.
        auto r = client.get(hop(away), 10);
        pollUntilDone(client, r);
        EXPECT_FALSE(r->success) << away;
        EXPECT_NE(r->error.find("Redirect refused"), std::string::npos) << r->error;
    }

    // Three hops are fine, four are not.
    std::string three = hop(hop(hop(http.url("/hello"))));
    auto r3 = client.get(three, 10);
    pollUntilDone(client, r3);
    EXPECT_TRUE(r3->success) << r3->error;
    // One more hop around the chain that just succeeded makes four redirects before /hello, so the
    // count alone decides the failure.
    auto r4 = client.get(hop(three), 10);
    pollUntilDone(client, r4);
    EXPECT_FALSE(r4->success);
    EXPECT_NE(r4->error.find("Too many redirects"), std::string::npos) << r4->error;
}

// Each case starts as a POST with the body k=v. After 302 and 303 the next request is a GET
// without it; 307 and 308 repeat the method and the body.
TEST_F(HttpClientTest, PostRedirectsKeepTheBodyOnlyFor307And308) {
    CurlHttpClient client(&log);
    const std::pair<int, const char*> cases[] = {
        {302, "GET"}, {303, "GET"}, {307, "POST k=v"}, {308, "POST k=v"}};
    for (auto [code, expected] : cases) {
        auto r = client.postForm(hop(http.url("/method"), code), {{"k", "v"}}, 10);
        pollUntilDone(client, r);
        EXPECT_EQ(r->body, expected) << code;
    }
}

// The caller's shared pointer is what keeps a request alive. Once it is dropped, the next poll()
// must notice, end the transfer and release the object; the weak pointer watches this without
// holding it.
TEST_F(HttpClientTest, DroppingTheLastReferenceCancels) {
    CurlHttpClient client(&log);
    auto r = client.get(http.url("/slow"), 10);
    client.poll();
    EXPECT_TRUE(client.busy());
    std::weak_ptr<HttpRequest> watch = r;
    r.reset();
    client.poll();
    EXPECT_FALSE(client.busy());
    EXPECT_TRUE(watch.expired());
}

// https with a certificate made now by openssl, trusted only through the extra CA file.
class HttpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openssl missing";
        const std::string d = "'" + dir.str() + "'";
        const std::string script =
            "cd " + d +
            " && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
            "-out ca.pem -days 2 -subj '/CN=Test CA' "
            "-addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign' "
            "&& "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key "
            "-out server.csr -subj '/CN=127.0.0.1' && "
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > "
            "ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-days 2 -extfile ext -out server.pem";
        // The parentheses make the redirection cover every command of the chain, and && makes the
        // first failing one give the whole script a non-zero result.
        ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
        // Built here and not as a plain member, since the certificate and key files must exist
        // when the server is constructed.
        https = std::make_unique<LocalServer<httplib::SSLServer>>(dir.file("server.pem").c_str(),
                                                                  dir.file("server.key").c_str());
        ASSERT_TRUE(https->server.is_valid());
        https->server.Get("/secure", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secret", "text/plain");
        });
        https->start();
    }
    // Declared before the server, so it is destroyed after it: the server has stopped by the time
    // the directory object goes.
    testfiles::TempDir dir;
    std::unique_ptr<LocalServer<httplib::SSLServer>> https;
    eng::Log log{false};
};

// Both clients ask the same server for the same page and differ only in the extra CA file, so the
// second failure comes down to the unknown issuer.
TEST_F(HttpsTest, TrustsTheExtraCaAndRefusesAnUnknownOne) {
    CurlHttpClient trusting(&log, dir.file("ca.pem"));
    auto ok = trusting.get(https->url("/secure", "https"), 10);
    pollUntilDone(trusting, ok);
    EXPECT_TRUE(ok->success) << ok->error;
    EXPECT_EQ(ok->body, "secret");

    CurlHttpClient plain(&log);
    auto refused = plain.get(https->url("/secure", "https"), 10);
    pollUntilDone(plain, refused);
    EXPECT_FALSE(refused->success);
    EXPECT_TRUE(refused->body.empty());
    EXPECT_FALSE(refused->error.empty());
}

// A certificate from the trusted CA, but for another name only: the peer verifies, the host
// name does not, and the request must fail.
TEST_F(HttpsTest, ACertificateForAnotherNameIsRefusedEvenFromTheTrustedCa) {
    // Signs with the ca.pem and ca.key that SetUp left in the directory, so the issuer is the one
    // the client below is given and only the name differs.
    const std::string script =
        "cd '" + dir.str() +
        "' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout other.key "
        "-out other.csr -subj '/CN=other.example.invalid' && "
        "printf 'subjectAltName=DNS:other.example.invalid\\nextendedKeyUsage=serverAuth\\n' > "
        "other.ext && "
        "openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-days 2 -extfile other.ext -out other.pem";
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
    LocalServer<httplib::SSLServer> other(dir.file("other.pem").c_str(),
                                          dir.file("other.key").c_str());
    ASSERT_TRUE(other.server.is_valid());
    other.server.Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    other.start();
    CurlHttpClient trusting(&log, dir.file("ca.pem"));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto r = trusting.get(
            "https://" + std::string(host) + ":" + std::to_string(other.port) + "/secure", 10);
        pollUntilDone(trusting, r);
        EXPECT_FALSE(r->success);
        EXPECT_TRUE(r->body.empty());
    }
}

} // namespace
