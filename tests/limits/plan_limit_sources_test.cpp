#include "limits/plan_limit_sources.h"

#include "support/fake_provider.h"
#include "support/records.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace usagekit {
namespace {

namespace fs = std::filesystem;
using PlanLimitSources::Problem;

using testing::at;

const Date kNow = at("2026-04-10T12:00:00Z");

// A token_count line as Codex writes it.
std::string codexLine(double primary, int minutes = 300) {
    return R"({"timestamp":"2026-05-01T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":26500,"cached_input_tokens":22000,"output_tokens":1600,"reasoning_output_tokens":1100,"total_tokens":28100},"model_context_window":272000},"rate_limits":{"limit_id":"codex","primary":{"used_percent":)" +
           std::to_string(primary) + R"(,"window_minutes":)" + std::to_string(minutes) +
           R"(,"resets_at":1778625131},"secondary":null,"credits":null,"plan_type":"plus"}}})";
}

class ClaudeLimits : public testing::ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        endpoint("ANTHROPIC");
    }
    void signIn(const std::string& json) { write(".claude/.credentials.json", json); }
    // The user's text of what claude() throws.
    std::string problem(int status, const std::string& body) {
        server->on("/api/oauth/usage", testing::Reply{status, body});
        try {
            PlanLimitSources::claude(kNow);
        } catch (const Problem& p) {
            return p.what();
        }
        return "no problem";
    }
};

TEST_F(ClaudeLimits, SendsClaudeCodesTokenWithTheExactHeadersAndReadsTheWindows) {
    copyFixture("claude/credentials_max_plan.json", ".claude/.credentials.json");
    server->on("/api/oauth/usage",
               testing::Reply{200, testing::readText(
                                       testing::fixture("claude/usage_with_null_windows.json"))});
    PlanLimits limits = PlanLimitSources::claude(kNow);

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/oauth/usage");
    EXPECT_EQ(requests[0].headers,
              (std::map<std::string, std::string>{
                  {"accept", "application/json"},
                  {"anthropic-beta", "oauth-2025-04-20"},
                  {"authorization", "Bearer sk-ant-oat01-fixture-token-not-real"}}));

    EXPECT_EQ(std::tie(limits.provider, limits.name, limits.plan, limits.asOf),
              std::make_tuple(std::string("claude"), std::string("Claude"),
                              std::optional<std::string>("Max"), kNow));
    ASSERT_EQ(limits.windows.size(), 3u);  // null windows and extra_usage are not windows
    EXPECT_EQ(limits.windows[0].label, "5-hour");
    EXPECT_EQ(limits.windows[0].resetsAt, at("2026-04-11T07:00:00.528743Z"));
    EXPECT_EQ(limits.windows[1].label, "Weekly");
    EXPECT_EQ(limits.windows[2].label, "Weekly · Sonnet");
    EXPECT_FALSE(limits.windows[2].resetsAt);  // "not a date"
}

TEST_F(ClaudeLimits, ProblemsAndAnExpiredSignInThatSendsNothing) {
    EXPECT_EQ(problem(200, "{}"),
              "Claude Code's sign-in was not found on this computer, or access to it was "
              "refused.");
    signIn(R"({"claudeAiOauth":{"accessToken":"fixture-token","expiresAt":1775822399999}})");
    EXPECT_EQ(problem(200, "{}"),
              "Claude Code's sign-in has expired. It renews the next time Claude Code runs.");
    EXPECT_TRUE(server->requests().empty());

    signIn(R"({"claudeAiOauth":{"accessToken":"fixture-token"}})");
    EXPECT_EQ(problem(401, R"({"error":"x"})"), "Anthropic refused the request (HTTP 401).");
    const std::string unreadable =
        "Anthropic's answer could not be read. The endpoint may have changed.";
    EXPECT_EQ(problem(200, "<html>maintenance</html>"), unreadable);
    EXPECT_EQ(problem(200, R"({"extra_usage":{"utilization":50}})"), unreadable);
}

TEST(ClaudeAnswer, UnknownWindowsShowOnlyAboveZeroAfterTheKnownOnes) {
    auto document = JSONDocument::parse(
        R"({"zeta":{"utilization":"5"},"seven_day_cowork":{"utilization":12},"idle_one":{"utilization":0},"seven_day_oauth_apps":{"utilization":1},"five_hour":{"utilization":0}})");
    std::vector<std::string> labels;
    for (auto& window : PlanLimitSources::parseClaude(document->root(), kNow, "x").windows)
        labels.push_back(window.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"5-hour", "Weekly · apps", "Seven Day Cowork", "Zeta"}));
}

class CodexLimits : public testing::TempHome {
  protected:
    fs::path log(const std::string& name, const std::string& text, double modified) {
        fs::path path = write(".codex/sessions/2026/05/01/" + name, text);
        testing::setModified(path, modified);
        return path;
    }
    std::optional<PlanLimits> read() const {
        return PlanLimitSources::codex(home / ".codex/sessions");
    }
};

TEST_F(CodexLimits, TheNewestLogsLastLineWithLimitsWins) {
    fs::path fixture = copyFixture("codex/limits_then_null_rate_limits.jsonl",
                                   ".codex/sessions/2026/05/01/rollout-new.jsonl");
    testing::setModified(fixture, 2000);
    fs::path older = log("rollout-old.jsonl", codexLine(77) + "\n", 1000);

    auto limits = read();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->name, "ChatGPT · Codex");
    EXPECT_EQ(limits->note, "From Codex's last turn on this computer");
    EXPECT_EQ(limits->asOf, at("2026-05-01T09:02:09.250Z"));
    ASSERT_EQ(limits->windows.size(), 2u);
    EXPECT_EQ(limits->windows[0], (PlanLimits::Window{"primary", "5-hour", 20, Date{1778625131}}));
    EXPECT_EQ(limits->windows[1], (PlanLimits::Window{"secondary", "Weekly", 4, Date{1778949174}}));

    testing::setModified(older, 3000);
    EXPECT_EQ(read()->windows[0].used, 77);
}

TEST_F(CodexLimits, WindowLengthsBecomeLabelsAndBadFiguresDropTheLine) {
    auto label = [](int minutes) {
        return PlanLimitSources::parseCodex(codexLine(1, minutes))->windows[0].label;
    };
    EXPECT_EQ(label(4320), "3-day");
    EXPECT_EQ(label(90), "1-hour");
    EXPECT_FALSE(
        PlanLimitSources::parseCodex(R"({"p":[{"rate_limits":{"primary":{"used_percent":5}}}]})"));

    std::string huge = codexLine(50);
    huge.replace(huge.find("\"window_minutes\":300"), 20, "\"window_minutes\":1e300");
    log("rollout.jsonl", codexLine(30) + "\n" + huge + "\n", 1000);
    EXPECT_EQ(read()->windows[0].used, 30);
}

TEST_F(CodexLimits, OnlyTheLast256KiBOfTheFiveNewestLogsAreRead) {
    std::string limits = codexLine(42) + "\n";
    const std::string head = R"({"type":"response_item","payload":{"text":")", tail = "\"}}\n";
    std::string filler =
        head + std::string(262144 - limits.size() - head.size() - tail.size(), 'x') + tail;
    // The limits line starts exactly 256 KiB before the end: it is read.
    ASSERT_EQ(fs::file_size(log("rollout.jsonl", limits + filler, 1000)), 262144u);
    EXPECT_EQ(read()->windows[0].used, 42);
    // One byte more and only a fragment of it is read, which does not parse.
    log("rollout.jsonl", limits + "x" + filler, 1000);
    EXPECT_FALSE(read());

    log("rollout.jsonl", limits, 1000);
    for (int i = 0; i < 5; ++i)
        log("newer-" + std::to_string(i) + ".jsonl", "{}\n", 2000 + i);
    EXPECT_FALSE(read());
    fs::remove(home / ".codex/sessions/2026/05/01/newer-0.jsonl");
    EXPECT_TRUE(read());
}

TEST_F(CodexLimits, ACompressedNewestLogIsReadToo) {
    const fs::path compressed =
        copyFixture("codex/week_old_session.jsonl.zst",
                    ".codex/sessions/2026/05/10/rollout-2026-05-10T08-59-58-s.jsonl.zst");
    testing::setModified(compressed, 2000);
    log("rollout-old.jsonl", codexLine(77) + "\n", 1000);
    auto limits = read();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->windows[0].used, 14);
    EXPECT_EQ(limits->asOf, at("2026-05-10T09:03:21Z"));
}

TEST_F(CodexLimits, TailReplacesACutCharacter) {
    fs::path file = write("t.txt", "caf\xC3\xA9!\xFF");  // "é" is two bytes
    EXPECT_EQ(PlanLimitSources::tail(file, 3), "\xEF\xBF\xBD!\xEF\xBF\xBD");
    EXPECT_EQ(PlanLimitSources::tail(file, 100), "caf\xC3\xA9!\xEF\xBF\xBD");
}

}  // namespace
}  // namespace usagekit
