// `tally --scan --remote` end to end: the real binary against a fake provider on loopback.
#include "support/fake_provider.h"
#include "support/run_tally.h"

#include <gtest/gtest.h>

namespace usagekit {
namespace {

class RemoteCommand : public testing::ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        for (const char* name : {"ANTHROPIC", "OPENAI", "XAI", "OPENROUTER", "DEEPSEEK", "CURSOR"})
            endpoint(name);
    }

    const std::string kEmptyLocal =
        "today $0.00 \u00B7 month $0.00 \u00B7 all $0.00 billed $0.00 equivalent $0.00 \u00B7 0 "
        "records\n";
};

TEST_F(RemoteCommand, WithoutKeysNothingIsSentAndNothingIsWrong) {
    testing::TallyRun run = testing::runTally("--scan --remote", root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kEmptyLocal +
                           "with remote \u00B7 all $0.00 billed $0.00 equivalent $0.00 \u00B7 0 "
                           "records\n");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(RemoteCommand, AccountsAreAddedToTheCentAndARejectedKeyIsOneProblem) {
    auto answer = [](const char* fixture) {
        return testing::Reply{200, testing::readText(testing::fixture(fixture))};
    };
    server->on("/v1/organizations/usage_report/messages",
               answer("anthropic/one_million_sonnet_input.json"));
    server->on("/v1/organization/usage/completions",
               testing::Reply{401, R"({"error":{"message":"bad key"}})"});
    server->on("/api/v1/activity", answer("openrouter/activity_with_reasoning.json"));
    server->on("/api/v1/credits",
               testing::Reply{200, R"({"data":{"total_credits":100.5,"total_usage":25.75}})"});
    server->on("/user/balance", testing::Reply{500, std::string(1000, 'x')});
    const std::pair<const char*, const char*> keys[] = {
        {"anthropic-admin-key", "sk-ant-admin-test"},
        {"openai-admin-key", "sk-admin-test"},
        {"openrouter-management-key", "sk-or-test"},
        {"deepseek-api-key", "sk-ds-test"}};
    for (const auto& [account, value] : keys)
        key(account, value);

    testing::TallyRun run = testing::runTally("--scan --remote", root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kEmptyLocal +
                           "with remote \u00B7 all $3.50 billed $3.50 equivalent $0.00 \u00B7 2 "
                           "records\n"
                           "  Anthropic API  $3.00  1.0M tokens\n"
                           "  OpenRouter  $0.50  175 tokens\n"
                           "API OpenAI \u2014 Rejected the key (HTTP 401).\n"
                           "API DeepSeek \u2014 HTTP 500 \u2014 " +
                           std::string(240, 'x') + "\n");
    EXPECT_EQ(run.err, "");
    // Anthropic, OpenAI, OpenRouter activity, DeepSeek and OpenRouter credits; no Cursor
    // database and no xAI key, so nothing is asked of them.
    EXPECT_EQ(server->requests().size(), 5u);
    for (const auto& [account, value] : keys)
        EXPECT_EQ(run.out.find(value), std::string::npos) << account;
}

TEST_F(RemoteCommand, AnErrorThatEchoesTheRequestHeadersNeverPrintsTheKey) {
    auto echo = [](const testing::ReceivedRequest& request) {
        std::string body = "upstream failed; request was:";
        for (const auto& [name, value] : request.headers)
            body += " " + name + "=" + value;
        return testing::Reply{500, body, "text/plain"};
    };
    server->on("/v1/organizations/usage_report/messages", echo);
    server->on("/v1/organization/usage/completions", echo);
    const std::string anthropicKey = "sk-ant-admin01-Qx7vR2mK9pL4wT8nB3cF6hJ1";
    const std::string openAIKey = "sk-admin-Zt5yU8iO2pA4sD6fG9hJ3kL7";
    key("anthropic-admin-key", anthropicKey);
    key("openai-admin-key", openAIKey);

    testing::TallyRun run = testing::runTally("--scan --remote", root);
    EXPECT_NE(run.out.find("API Anthropic \u2014 HTTP 500 \u2014 upstream failed"),
              std::string::npos);
    for (const std::string& secret :
         {anthropicKey, openAIKey, std::string("Qx7vR2mK9p"), std::string("Zt5yU8iO2p")})
        EXPECT_EQ(run.out.find(secret), std::string::npos);  // the output itself is not shown
}

}  // namespace
}  // namespace usagekit
