#include "host/config/SinkReader.h"

#include "host/config/ConfigFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zrm::host;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<SinkConfig> accepted(const std::string& text) {
    ConfigFile::Result result = ConfigFile::parse(text, "zrm.toml");
    if (!result) {
        ADD_FAILURE() << result.error().front();
        return {};
    }
    return result->sinks;
}

std::vector<std::string> refused(const std::string& text) {
    const ConfigFile::Result result = ConfigFile::parse(text, "zrm.toml");
    return result ? std::vector<std::string>{} : result.error();
}

TEST(SinkReader, ASinkIsNamedAfterItsTargetOrByTheFile) {
    const auto sinks = accepted(R"(
[[sink]]
type = "jsonl"
path = "-"
[[sink]]
type = "jsonl"
path = "/var/log/events.jsonl"
[[sink]]
type = "jsonl"
path = "/var/log/more.jsonl"
name = "more"
)");
    ASSERT_EQ(sinks.size(), 3u);
    EXPECT_EQ(sinks[0], SinkConfig::jsonl("-"));
    EXPECT_EQ(sinks[0].name, "standard output");
    EXPECT_EQ(sinks[1], SinkConfig::jsonl("/var/log/events.jsonl"));
    EXPECT_EQ(sinks[1].name, "/var/log/events.jsonl");
    EXPECT_EQ(sinks[2].name, "more");
    EXPECT_EQ(sinks[2].text("path"), "/var/log/more.jsonl");
}

TEST(SinkReader, RefusesIncompleteSinks) {
    EXPECT_THAT(
        refused(R"([[sink]]
[[sink]]
type = "kafka"
path = "events.jsonl"
[[sink]]
type = "jsonl"
[[sink]]
type = 5
)"),
        ElementsAre("zrm.toml:1: sink.type: is missing; write type = \"jsonl\"",
                    "zrm.toml:3: sink.type: 'kafka' is none of the choices; write jsonl, webhook, "
                    "alertmanager, syslog or otlp",
                    "zrm.toml:5: sink.path: is missing; write path = "
                    "\"/var/log/zrm/events.jsonl\"",
                    "zrm.toml:8: sink.type: is a whole number; write a text in quotes"));
}

TEST(SinkReader, RefusesUnusablePathsAndNames) {
    EXPECT_THAT(
        refused("[[sink]]\ntype = 'jsonl'\npath = 'events.jsonl'\nname = ''\n"
                "[[sink]]\ntype = 'jsonl'\npath = ''\nname = '" +
                std::string(129, 'a') + "'\n[[sink]]\ntype = 'jsonl'\npath = '-'\n" +
                R"(name = "a\tb")"),
        ElementsAre(
            "zrm.toml:3: sink.path: 'events.jsonl' is not an absolute path; begin it with '/', or "
            "write \"-\" for standard output",
            "zrm.toml:4: sink.name: is not usable text; write 1 to 128 bytes without control "
            "characters",
            "zrm.toml:7: sink.path: '' is not an absolute path; begin it with '/', or write \"-\" "
            "for "
            "standard output",
            "zrm.toml:8: sink.name: is not usable text; write 1 to 128 bytes without control "
            "characters",
            "zrm.toml:12: sink.name: is not usable text; write 1 to 128 bytes without "
            "control characters"));
}

TEST(SinkReader, RefusesSinksWithTheSameTargetOrName) {
    EXPECT_THAT(refused(R"([[sink]]
type = "jsonl"
path = "-"
[[sink]]
type = "jsonl"
path = "-"
name = "other"
[[sink]]
type = "jsonl"
path = "/a"
name = "other"
[[sink]]
type = "jsonl"
path = "/b"
name = "/a"
[[sink]]
type = "jsonl"
path = "/c"
name = "standard output"
)"),
                ElementsAre("zrm.toml:6: sink.path: the sink at line 3 has '-' already; give each "
                            "sink a path of its own",
                            "zrm.toml:11: sink.name: the sink at line 7 is called 'other' too; "
                            "give each sink a name of its own",
                            "zrm.toml:19: sink.name: the sink at line 1 is called 'standard "
                            "output' too; give each sink a name of its own"));
}

TEST(SinkReader, ReadsTheOptionsOfAWebhook) {
    const auto sinks = accepted(R"(
[[sink]]
type = "webhook"
url = "https://[::1]:8443/hook?key=a"
batch = 1
secret = "word"
timeout = "5m"
headers = { Authorization = "Bearer a", "X-Env" = "prod" }
ca_file = "/etc/ca.pem"
[[sink]]
type = "webhook"
url = "http://web1"
secret_file = "/etc/secret"
)");
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks[0].type, "webhook");
    EXPECT_EQ(sinks[0].name, "webhook [::1]:8443");
    EXPECT_EQ(sinks[0].text("url"), "https://[::1]:8443/hook?key=a");
    EXPECT_EQ(sinks[0].number("batch"), 1);
    EXPECT_EQ(sinks[0].text("secret"), "word");
    EXPECT_EQ(sinks[0].duration("timeout"), std::chrono::minutes(5));
    EXPECT_EQ(sinks[0].texts("headers"),
              (SinkConfig::Texts{{"Authorization", "Bearer a"}, {"X-Env", "prod"}}));
    EXPECT_EQ(sinks[0].text("ca_file"), "/etc/ca.pem");
    EXPECT_EQ(sinks[1].name, "webhook web1:80");
    EXPECT_EQ(sinks[1].number("batch"), 100);
    EXPECT_EQ(sinks[1].duration("timeout"), std::chrono::seconds(10));
    EXPECT_EQ(sinks[1].text("secret"), "");
    EXPECT_EQ(sinks[1].text("secret_file"), "/etc/secret");
    EXPECT_EQ(sinks[1].texts("headers"), SinkConfig::Texts{});
}

TEST(SinkReader, RefusesUnusableOptionsOfAWebhook) {
    const std::string url = "write http:// or https://, a host, and a port and a path where they "
                            "are needed";
    EXPECT_THAT(
        refused(R"([[sink]]
type = "webhook"
url = "web1/hook"
batch = 0
secret = ""
secret_file = "secret"
timeout = "301s"
headers = { "Content-Type" = "text/plain", X-ZRM-SIGNATURE = "a", "a b" = "c", X = "a\u0007", Y = 5 }
ca_file = "ca.pem"
path = "-"
[[sink]]
type = "webhook"
url = "http://user:word@web1/"
batch = "many"
timeout = 10
headers = "X: a"
ca_file = true
)"),
        ElementsAre(
            "zrm.toml:3: sink.url: 'web1/hook' is not a URL that events can be sent to; " + url,
            "zrm.toml:4: sink.batch: 0 is out of bounds; write a number from 1 to 256",
            "zrm.toml:5: sink.secret: is not usable text; write 1 to 4096 bytes without control "
            "characters",
            "zrm.toml:5: sink.secret: cannot be combined with secret_file; leave one of them out",
            "zrm.toml:6: sink.secret_file: 'secret' is not an absolute path; begin it with '/'",
            "zrm.toml:7: sink.timeout: '301s' is not a usable duration; write a number and s, "
            "m, h or d, from 1s to 300s",
            "zrm.toml:8: sink.headers.Content-Type: is not the name of a header that can be added; "
            "use "
            "letters, digits and dashes; what describes the request is set already",
            "zrm.toml:8: sink.headers.X: contains control characters; leave them out",
            "zrm.toml:8: sink.headers.X-ZRM-SIGNATURE: is not the name of a header that can be "
            "added; "
            "use letters, digits and dashes; what describes the request is set already",
            "zrm.toml:8: sink.headers.Y: is a whole number; write a text in quotes",
            "zrm.toml:8: sink.headers.a b: is not the name of a header that can be added; use "
            "letters, "
            "digits and dashes; what describes the request is set already",
            "zrm.toml:9: sink.ca_file: 'ca.pem' is not an absolute path; begin it with '/'",
            "zrm.toml:10: sink.path: unknown key; the keys here are type, name, url, batch, "
            "secret, secret_file, timeout, headers, headers_file, ca_file",
            "zrm.toml:13: sink.url: 'http://user:word@web1/' is not a URL that events can be sent "
            "to; " +
                url,
            "zrm.toml:14: sink.batch: is a text; write a whole number",
            "zrm.toml:15: sink.timeout: is a whole number; write a text in quotes",
            "zrm.toml:16: sink.headers: is a text; write it as [sink.headers]",
            "zrm.toml:17: sink.ca_file: is a boolean; write a text in quotes"));
}

TEST(SinkReader, TwoSinksWithOneHostNeedNames) {
    const std::string two = "[[sink]]\ntype = 'webhook'\nurl = 'http://web1/a'\n"
                            "[[sink]]\ntype = 'webhook'\nurl = 'http://web1/b'\n";
    EXPECT_THAT(refused(two), ElementsAre("zrm.toml:4: sink.name: the sink at line 1 is called "
                                          "'webhook web1:80' too; give each sink a name of its "
                                          "own"));
    EXPECT_EQ(accepted(two + "name = 'b'\n").size(), 2u);
}

TEST(SinkReader, ReadsTheOptionsOfTheOtherTypes) {
    const auto sinks = accepted(R"(
[[sink]]
type = "alertmanager"
url = "http://web1:9093"
[[sink]]
type = "alertmanager"
url = "https://web2/alerts"
resolve_after = "1h"
generator_url = "https://web1/console"
labels = { team = "ops" }
[[sink]]
type = "syslog"
address = "[::1]:514"
[[sink]]
type = "syslog"
address = "web1:601"
transport = "udp"
facility = "authpriv"
timeout = "3s"
[[sink]]
type = "otlp"
url = "http://web1:4318"
[[sink]]
type = "otlp"
url = "http://web2:4318"
service_name = "logs"
[sink.attributes]
"deployment.environment" = "test"
)");
    ASSERT_EQ(sinks.size(), 6u);
    EXPECT_EQ(sinks[0].name, "alertmanager web1:9093");
    EXPECT_EQ(sinks[0].duration("resolve_after"), std::chrono::minutes(5));
    EXPECT_EQ(sinks[1].duration("resolve_after"), std::chrono::hours(1));
    EXPECT_EQ(sinks[1].text("generator_url"), "https://web1/console");
    EXPECT_EQ(sinks[1].texts("labels"), (SinkConfig::Texts{{"team", "ops"}}));
    EXPECT_EQ(sinks[2].name, "syslog [::1]:514");
    EXPECT_EQ(sinks[2].text("transport"), "tcp");
    EXPECT_EQ(sinks[2].text("facility"), "daemon");
    EXPECT_EQ(sinks[2].duration("timeout"), std::chrono::seconds(10));
    EXPECT_EQ(sinks[3].text("transport"), "udp");
    EXPECT_EQ(sinks[3].text("facility"), "authpriv");
    EXPECT_EQ(sinks[4].name, "otlp web1:4318");
    EXPECT_EQ(sinks[4].text("service_name"), "zrmagent");
    EXPECT_EQ(sinks[5].text("service_name"), "logs");
    EXPECT_EQ(sinks[5].texts("attributes"),
              (SinkConfig::Texts{{"deployment.environment", "test"}}));
}

TEST(SinkReader, RefusesUnusableOptionsOfTheOtherTypes) {
    const std::string label =
        "is not the name of a label that can be added; use letters, digits and "
        "underscores, a letter first; alertname, severity, log and node are "
        "set already";
    EXPECT_THAT(
        refused(R"([[sink]]
type = "alertmanager"
url = "web1:9093"
resolve_after = "0s"
generator_url = "console"
labels = { 1a = "x", "a-b" = "x", __a = "x", node = "x", "" = "x" }
[[sink]]
type = "syslog"
address = "web1"
transport = "tls"
facility = "local8"
[[sink]]
type = "syslog"
address = "web1:0"
[[sink]]
type = "otlp"
service_name = ""
attributes = { "" = "x", a = 5 }
)"),
        ElementsAre(
            "zrm.toml:3: sink.url: 'web1:9093' is not a URL that events can be sent to; write "
            "http:// or "
            "https://, a host, and a port and a path where they are needed",
            "zrm.toml:4: sink.resolve_after: '0s' is not a usable duration; write a number and "
            "s, m, h or d, from 1s to 31536000s",
            "zrm.toml:5: sink.generator_url: 'console' is not a URL that events can be sent to; "
            "write http:// "
            "or https://, a host, and a port and a path where they are needed",
            "zrm.toml:6: sink.labels.: " + label, "zrm.toml:6: sink.labels.1a: " + label,
            "zrm.toml:6: sink.labels.__a: " + label, "zrm.toml:6: sink.labels.a-b: " + label,
            "zrm.toml:6: sink.labels.node: " + label,
            "zrm.toml:9: sink.address: 'web1' is not an address that events can be sent to; write "
            "HOST:PORT, "
            "an IPv6 address in brackets",
            "zrm.toml:10: sink.transport: 'tls' is none of the choices; write tcp or udp",
            "zrm.toml:11: sink.facility: 'local8' is none of the choices; write kern, user, mail, "
            "daemon, auth, syslog, lpr, news, uucp, cron, authpriv, ftp, ntp, audit, alert, clock, "
            "local0, local1, local2, local3, local4, local5, local6 or local7",
            "zrm.toml:14: sink.address: 'web1:0' is not an address that events can be sent to; "
            "write "
            "HOST:PORT, an IPv6 address in brackets",
            "zrm.toml:15: sink.url: is missing; write url = \"http://127.0.0.1:4318\"",
            "zrm.toml:17: sink.service_name: is not usable text; write 1 to 255 bytes without "
            "control characters",
            "zrm.toml:18: sink.attributes.: is not the name of an attribute; write at least one "
            "character and no control characters",
            "zrm.toml:18: sink.attributes.a: is a whole number; write a text in quotes"));
}

} // namespace
