#include "host/config/HttpUrl.h"

#include <gtest/gtest.h>

using namespace zrm::host;

namespace {

TEST(HttpUrl, ReadsHostPortAndTarget) {
    EXPECT_EQ(HttpUrl::parse("http://web1"), (HttpUrl{false, "web1", 80, "/"}));
    EXPECT_EQ(HttpUrl::parse("https://web1/"), (HttpUrl{true, "web1", 443, "/"}));
    EXPECT_EQ(HttpUrl::parse("http://127.0.0.1:9093/a/b?c=d&e=%20"),
              (HttpUrl{false, "127.0.0.1", 9093, "/a/b?c=d&e=%20"}));
    EXPECT_EQ(HttpUrl::parse("https://[::1]:8443/x"), (HttpUrl{true, "::1", 8443, "/x"}));
    EXPECT_EQ(HttpUrl::parse("http://[fe80::1]"), (HttpUrl{false, "fe80::1", 80, "/"}));
    EXPECT_EQ(HttpUrl::parse("http://web1?key=a:b"), (HttpUrl{false, "web1", 80, "/?key=a:b"}));
}

TEST(HttpUrl, RefusesEverythingElse) {
    for (const char* const text : {"",
                                   "web1",
                                   "web1:80",
                                   "ftp://web1/",
                                   "HTTP://web1/",
                                   "http://",
                                   "http:///x",
                                   "http://:80",
                                   "http://web1:",
                                   "http://web1:0/",
                                   "http://web1:65536/",
                                   "http://web1:8x/",
                                   "http://user@web1/",
                                   "http://user:word@web1/",
                                   "http://web1/#part",
                                   "http://web1/a b",
                                   "http://web1/\"",
                                   "http://web1/\n",
                                   "http://web 1/",
                                   "http://::1/",
                                   "http://w\xc3\xa9"
                                   "b/",
                                   "http://web1/\xc3\xa9"}) {
        EXPECT_FALSE(HttpUrl::parse(text)) << text;
    }
}

TEST(HttpUrl, FormatsTheAuthority) {
    EXPECT_EQ(HttpUrl::parse("https://web1/x")->authority(), "web1:443");
    EXPECT_EQ(HttpUrl::parse("http://[::1]:8080/")->authority(), "[::1]:8080");
}

TEST(HttpUrl, AddsAPathToItsOwn) {
    const auto with = [](const char* url, const char* path) {
        return HttpUrl::parse(url)->withPath(path);
    };
    EXPECT_EQ(with("http://web1", "/api/v2/alerts"), "/api/v2/alerts");
    EXPECT_EQ(with("http://web1/", "/api/v2/alerts"), "/api/v2/alerts");
    EXPECT_EQ(with("http://web1/alerts/", "/api/v2/alerts"), "/alerts/api/v2/alerts");
    EXPECT_EQ(with("http://web1/alerts?key=/a/", "/v1"), "/alerts/v1?key=/a/");
    EXPECT_EQ(with("http://web1/hook?key=a", ""), "/hook?key=a");
    EXPECT_EQ(with("http://web1/hook/", ""), "/hook/");
}

} // namespace
