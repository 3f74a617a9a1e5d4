#include "limits/plan_limit_sources.h"

#include "support/fake_provider.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace usagekit {
namespace {

namespace fs = std::filesystem;
using PlanLimitSources::Problem;

Date at(const char* iso) {
    return *ISO8601::parse(iso);
}

// A token_count line as Codex writes it, with the given primary window.
std::string codexLine(const std::string& timestamp, double primary, int minutes = 300) {
    return R"({"timestamp":")" + timestamp +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":26500,"cached_input_tokens":22000,"output_tokens":1600,"reasoning_output_tokens":1100,"total_tokens":28100},"model_context_window":272000},"rate_limits":{"limit_id":"codex","primary":{"used_percent":)" +
           std::to_string(primary) + R"(,"window_minutes":)" + std::to_string(minutes) +
           R"(,"resets_at":1778625131},"secondary":{"used_percent":3.0,"window_minutes":10080,"resets_at":1778949174},"credits":null,"plan_type":"plus"}}})";
}

// A large line without limits, like Codex's response items.
std::string fillerLine(size_t size) {
    std::string head =
        R"({"timestamp":"2026-05-01T09:00:02.000Z","type":"response_item","payload":{"type":"message","text":")";
    std::string tail = "\"}}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class ClaudeLimits : public testing::ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        endpoint("ANTHROPIC");
    }
    void signIn(const std::string& json) { write(".claude/.credentials.json", json); }
    void signInFromFixture() {
        copyFixture("claude/credentials_max_plan.json", ".claude/.credentials.json");
    }
    void answer(int status, const std::string& body) {
        server->on("/api/oauth/usage", testing::Reply{status, body});
    }
};

TEST_F(ClaudeLimits, SendsClaudeCodesTokenWithTheExactHeadersAndReadsTheWindows) {
    signInFromFixture();
    answer(200, testing::readText(testing::fixture("claude/usage_with_null_windows.json")));
    Date now = at("2026-04-10T12:00:00Z");
    PlanLimits limits = PlanLimitSources::claude(now);

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/oauth/usage");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-ant-oat01-fixture-token-not-real");
    EXPECT_EQ(requests[0].header("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(requests[0].header("accept"), "application/json");

    EXPECT_EQ(limits.provider, "claude");
    EXPECT_EQ(limits.name, "Claude");
    EXPECT_EQ(limits.plan, "Max");
    EXPECT_EQ(limits.asOf, now);
    EXPECT_FALSE(limits.note);
    ASSERT_EQ(limits.windows.size(), 3u);  // null windows and extra_usage are not windows
    EXPECT_EQ(limits.windows[0],
              (PlanLimits::Window{"five_hour", "5-hour", 33,
                                  Date{at("2026-04-11T07:00:00Z").secondsSince1970 + 0.528743}}));
    EXPECT_EQ(limits.windows[1].label, "Weekly");
    EXPECT_EQ(limits.windows[1].resetsAt, at("2026-04-15T09:00:00Z"));
    EXPECT_EQ(limits.windows[2].label, "Weekly · Sonnet");
    EXPECT_FALSE(limits.windows[2].resetsAt);  // "not a date"
}

TEST_F(ClaudeLimits, AnExpiredOrMissingSignInSendsNothing) {
    Date now = at("2026-04-10T12:00:00Z");
    try {
        PlanLimitSources::claude(now);
        FAIL() << "no sign-in must throw";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem.kind, Problem::Kind::notSignedIn);
        EXPECT_STREQ(problem.what(),
                     "Claude Code's sign-in was not found on this computer, or access to it was "
                     "refused.");
    }
    // One millisecond before now.
    signIn(R"({"claudeAiOauth":{"accessToken":"fixture-token","expiresAt":1775822399999}})");
    try {
        PlanLimitSources::claude(now);
        FAIL() << "an expired sign-in must throw";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem.kind, Problem::Kind::expired);
        EXPECT_STREQ(
            problem.what(),
            "Claude Code's sign-in has expired. It renews the next time Claude Code runs.");
    }
    // A sign-in without a token is no sign-in.
    signIn(R"({"claudeAiOauth":{"accessToken":null,"expiresAt":4102444800000}})");
    EXPECT_THROW(PlanLimitSources::claude(now), Problem);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ClaudeLimits, RefusalsAndAnswersWithoutWindowsAreProblems) {
    signInFromFixture();
    Date now = at("2026-04-10T12:00:00Z");
    auto problem = [&](int status, const std::string& body) -> std::string {
        answer(status, body);
        try {
            PlanLimitSources::claude(now);
        } catch (const Problem& p) {
            return p.what();
        }
        return "no problem";
    };
    EXPECT_EQ(problem(401, R"({"error":"x"})"), "Anthropic refused the request (HTTP 401).");
    EXPECT_EQ(problem(200, "<html>maintenance</html>"),
              "Anthropic's answer could not be read. The endpoint may have changed.");
    EXPECT_EQ(problem(200, R"({"extra_usage":{"utilization":50}})"),
              "Anthropic's answer could not be read. The endpoint may have changed.");
    // A transport failure is not a Problem but still a user's text.
    testing::ScopedEnv closed("TALLY_ENDPOINT_ANTHROPIC",
                              "http://127.0.0.1:" + std::to_string(testing::closedPort()));
    EXPECT_THROW(PlanLimitSources::claude(now), std::runtime_error);
}

TEST(ClaudeAnswer, UnknownWindowsShowOnlyAboveZeroAfterTheKnownOnes) {
    auto parse = [](const char* text) {
        auto document = JSONDocument::parse(text);
        return PlanLimitSources::parseClaude(document->root(), Date{0}, std::nullopt);
    };
    auto idle = parse(R"({"seven_day_cowork":{"utilization":0},"five_hour":{"utilization":0}})");
    ASSERT_EQ(idle.windows.size(), 1u);
    EXPECT_EQ(idle.windows[0].label, "5-hour");

    auto busy = parse(
        R"({"zeta_window":{"utilization":"5"},"seven_day_cowork":{"utilization":12},"seven_day_oauth_apps":{"utilization":1},"five_hour":{"utilization":0,"resets_at":null}})");
    ASSERT_EQ(busy.windows.size(), 4u);
    EXPECT_EQ(busy.windows[0].key, "five_hour");
    EXPECT_EQ(busy.windows[1].label, "Weekly · apps");
    EXPECT_EQ(busy.windows[2].label, "Seven Day Cowork");
    EXPECT_EQ(busy.windows[3].label, "Zeta Window");
    EXPECT_EQ(busy.windows[3].used, 5);
}

TEST(ClaudeSignIn, PlanIsCapitalisedWordByWord) {
    auto signIn = PlanLimitSources::parseSignIn(
        R"({"claudeAiOauth":{"accessToken":"t","subscriptionType":"team PREMIUM","expiresAt":1500}})");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->plan, "Team Premium");
    EXPECT_EQ(signIn->expiresAt, Date{1.5});
    EXPECT_FALSE(PlanLimitSources::parseSignIn("not json"));
    EXPECT_FALSE(PlanLimitSources::parseSignIn(R"({"claudeAiOauth":{"accessToken":7}})"));
}

class CodexLimits : public testing::TempHome {
  protected:
    fs::path root() const { return home / ".codex/sessions"; }
    fs::path log(const std::string& name, const std::string& text, double modified) {
        fs::path path = write(".codex/sessions/2026/05/01/" + name, text);
        testing::setModified(path, modified);
        return path;
    }
    std::optional<PlanLimits> read() const { return PlanLimitSources::codex(root()); }
};

TEST_F(CodexLimits, TheNewestLogsLastLineWithLimitsWins) {
    copyFixture("codex/limits_then_null_rate_limits.jsonl",
                ".codex/sessions/2026/05/01/rollout-new.jsonl");
    testing::setModified(root() / "2026/05/01/rollout-new.jsonl", 2000);
    log("rollout-old.jsonl", codexLine("2026-04-30T09:00:00.000Z", 77) + "\n", 1000);

    auto limits = read();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->provider, "codex");
    EXPECT_EQ(limits->name, "ChatGPT · Codex");
    EXPECT_FALSE(limits->plan);
    EXPECT_EQ(limits->note, "From Codex's last turn on this computer");
    EXPECT_EQ(limits->asOf, Date{at("2026-05-01T09:02:09Z").secondsSince1970 + 0.25});
    ASSERT_EQ(limits->windows.size(), 2u);
    EXPECT_EQ(limits->windows[0], (PlanLimits::Window{"primary", "5-hour", 20, Date{1778625131}}));
    EXPECT_EQ(limits->windows[1], (PlanLimits::Window{"secondary", "Weekly", 4, Date{1778949174}}));

    // Once the older log is touched last, its figures are the current ones.
    testing::setModified(root() / "2026/05/01/rollout-old.jsonl", 3000);
    EXPECT_EQ(read()->windows[0].used, 77);
}

TEST_F(CodexLimits, WindowLengthsBecomeLabels) {
    auto label = [](int minutes) {
        return PlanLimitSources::parseCodex(codexLine("2026-05-01T09:00:00Z", 1, minutes))
            ->windows[0]
            .label;
    };
    EXPECT_EQ(label(4320), "3-day");
    EXPECT_EQ(label(1440), "1-day");
    EXPECT_EQ(label(90), "1-hour");
    EXPECT_EQ(label(10080), "Weekly");
    auto bare = PlanLimitSources::parseCodex(
        R"({"payload":{"rate_limits":{"primary":{"used_percent":5},"secondary":{"used_percent":null}}}})");
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->windows.size(), 1u);
    EXPECT_EQ(bare->windows[0].label, "0-hour");
    EXPECT_FALSE(bare->windows[0].resetsAt);
    // Arrays are not searched, and limits without a window are no limits.
    EXPECT_FALSE(PlanLimitSources::parseCodex(
        R"({"payload":[{"rate_limits":{"primary":{"used_percent":5}}}]})"));
    EXPECT_FALSE(PlanLimitSources::parseCodex(R"({"rate_limits":{"credits":null}})"));
}

TEST_F(CodexLimits, ALineWithAnOutOfRangeFigureIsPassedOver) {
    std::string huge = codexLine("2026-05-01T09:05:00.000Z", 50);
    huge.replace(huge.find("\"window_minutes\":300"), 20, "\"window_minutes\":1e300");
    log("rollout.jsonl", codexLine("2026-05-01T09:00:00.000Z", 30) + "\n" + huge + "\n", 1000);
    EXPECT_EQ(read()->windows[0].used, 30);
}

TEST_F(CodexLimits, OnlyTheLast256KiBOfEachLogIsRead) {
    // The limits line starts exactly 256 KiB before the end: read whole.
    std::string limits = codexLine("2026-05-01T09:00:00.000Z", 42) + "\n";
    std::string filler = fillerLine(262144 - limits.size() - 1) + "\n";
    fs::path file = log("rollout.jsonl", limits + filler, 1000);
    ASSERT_EQ(fs::file_size(file), 262144u);
    EXPECT_EQ(read()->windows[0].used, 42);
    // One byte more and only a fragment of it is read, which does not parse.
    log("rollout.jsonl", limits + "x" + filler, 1000);
    EXPECT_FALSE(read());
}

TEST_F(CodexLimits, OnlyTheFiveNewestLogsAreRead) {
    log("oldest.jsonl", codexLine("2026-05-01T09:00:00.000Z", 42) + "\n", 1000);
    for (int i = 0; i < 5; ++i)
        log("newer-" + std::to_string(i) + ".jsonl", fillerLine(500) + "\n", 2000 + i);
    EXPECT_FALSE(read());
    fs::remove(root() / "2026/05/01/newer-0.jsonl");
    ASSERT_TRUE(read());
    EXPECT_EQ(read()->windows[0].used, 42);
}

TEST_F(CodexLimits, TailReplacesACutCharacterAndMissingFilesGiveNothing) {
    // "é" is two bytes; a tail of three bytes starts inside it.
    fs::path file = write("t.txt", "caf\xC3\xA9!\xFF");
    EXPECT_EQ(PlanLimitSources::tail(file, 3), "\xEF\xBF\xBD!\xEF\xBF\xBD");
    EXPECT_EQ(PlanLimitSources::tail(file, 100), "caf\xC3\xA9!\xEF\xBF\xBD");
    EXPECT_FALSE(PlanLimitSources::tail(home / "missing", 10));
    EXPECT_FALSE(PlanLimitSources::codex(home / "no-such-folder"));
}

}  // namespace
}  // namespace usagekit
