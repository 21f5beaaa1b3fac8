// The one percent-encoder: form bodies (desktop and page), the store's query value and the
// support mail link all go through it, and the info server and the mail app read them.
#include "engine/PercentEncoding.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PercentEncoding, UnreservedBytesStayAndEveryOtherByteIsUpperCaseHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"aZ09-._~", "aZ09-._~"},
        {"a b+c&d=e/f?g#h%i", "a%20b%2Bc%26d%3De%2Ff%3Fg%23h%25i"},
        {"\n\t\r", "%0A%09%0D"},
        {std::string("\0\x7f\x80\xff", 4), "%00%7F%80%FF"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"jp.example.game!*'()", "jp.example.game%21%2A%27%28%29"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(eng::percentEncode(text), encoded) << text;
}

// The desktop posted forms with libcurl's escaping before; every byte still comes out as
// libcurl writes it, so the server sees the same bodies from the desktop and the page.
TEST(PercentEncoding, EveryByteAsLibcurlEscapesIt) {
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char* theirs = curl_easy_escape(easy, &byte, 1);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(eng::percentEncode(std::string(1, byte)), theirs) << "byte " << b;
        curl_free(theirs);
    }
    curl_easy_cleanup(easy);
}

TEST(PercentEncoding, FormsKeepTheirOrderAndEncodeNamesAndValues) {
    const std::pair<eng::HttpForm, std::string> cases[] = {
        {{}, ""},
        {{{"Mode", "CommonInfo"}}, "Mode=CommonInfo"},
        {{{"a b&c=d", "x+y"}, {"Mode", ""}, {"名", "1 2"}},
         "a%20b%26c%3Dd=x%2By&Mode=&%E5%90%8D=1%202"},
        {{{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
    };
    for (const auto& [form, body] : cases)
        EXPECT_EQ(eng::encodeForm(form), body) << body;
}

} // namespace
