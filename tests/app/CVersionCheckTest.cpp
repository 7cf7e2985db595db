/*
 * Runs the version check against loopback servers that each give one fixed reply, and watches its
 * two effects: the question put through the scripted dialogs and the address handed to the browser
 * opener. The check works in the background, so a test pumps the message loop until the effect
 * arrives. Where silence is expected it waits for the request, then for the check to go idle, and
 * pumps once more so that a late question would still be seen.
 */
#include "app/CVersionCheck.h"

#include "ScriptedDialogs.h"
#include "support/LoopbackHTTPServer.h"
#include "support/MessageLoopTest.h"

#include <gtest/gtest.h>


class CVersionCheckTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        // The opener is static and captures this fixture, so TearDown has to reset it before the
        // fixture is destroyed.
        CVersionCheck::setBrowserOpener([this](const juce::URL& url) { opened.add(url.toString(false)); });
    }
    void TearDown() override { CVersionCheck::setBrowserOpener(nullptr); }

    AppScriptedDialogs dialogs;
    juce::StringArray opened;
};

TEST_F(CVersionCheckTest, ANewerVersionIsOfferedAndOnlyAnHttpsPageIsOpened)
{
    LoopbackHTTPServer server(R"({"ret": 0, "msg": "Version 3.7 is out.", "url": "https://example.org/download"})");
    dialogs.confirmAnswers = { true };
    CVersionCheck::start(server.address());
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(dialogs.asked, juce::StringArray("Update | Version 3.7 is out."));
    EXPECT_EQ(opened[0], "https://example.org/download");

    const auto request = server.request();
    EXPECT_TRUE(request.startsWith("POST /version HTTP/1.1"));
    EXPECT_TRUE(request.contains("Content-Type: application/json; charset=utf-8"));
    const auto body = juce::JSON::parse(request.fromFirstOccurrenceOf("\r\n\r\n", false, false));
    EXPECT_EQ(body["method"].toString(), "version");
    // Version and platform are fixed texts here: a new program version or a build for another
    // platform needs them changed.
    EXPECT_EQ(body["params"]["version"].toString(), "3.6.1");
    EXPECT_EQ(body["params"]["platform"].toString(), "linux");

    // A reply naming a page that is not https: asked, but nothing opened.
    LoopbackHTTPServer plain(R"({"ret": 0, "msg": "m", "url": "http://example.org/evil"})");
    dialogs.confirmAnswers = { true };
    CVersionCheck::start(plain.address());
    // The wait is for the second question, as the first is still in the list. The pump after it
    // gives an unwanted opening the time to happen.
    ASSERT_TRUE(pumpUntil([&] { return dialogs.asked.size() == 2; }));
    pump();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(CVersionCheckTest, NoNewerVersionOrABadReplyEndsSilently)
{
    // Within the reply's 64 kB, 65 000 brackets open: the parser would recurse once for each.
    const auto deep = R"({"ret": 0, "msg": "m", "url": )" + juce::String::repeatedString("[", 65000);
    // A reply over the limit could be dropped for its length alone, and the deep nesting would go
    // untested.
    ASSERT_LT(deep.length(), CVersionCheck::kMaximumReplyBytes);
    const juce::String bodies[] = { R"({"ret": 1, "msg": "up to date"})", "not json", R"([0])", R"({"msg": "no ret"})", deep };
    for (const auto& body : bodies)
    {
        SCOPED_TRACE(body.substring(0, 40));
        LoopbackHTTPServer server(body);
        CVersionCheck::start(server.address());
        // Without a request that reached the server, the silence checked below would prove
        // nothing.
        ASSERT_TRUE(pumpUntil([&] { return server.requests.load() == 1; }));
        ASSERT_TRUE(CVersionCheck::waitUntilIdle(8000));
        pump();
        EXPECT_TRUE(dialogs.asked.isEmpty());
    }
    // Nothing answers on the port: silent as well.
    CVersionCheck::start("http://127.0.0.1:9/version");
    ASSERT_TRUE(CVersionCheck::waitUntilIdle(8000));
    pump();
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST(CVersionCheck, OnlyHttpsOrLoopbackHttpIsAsked)
{
    struct Case { const char* address; bool allowed; };
    const Case cases[] = {
        { "https://updates.example.org/api", true },
        { "http://127.0.0.1:8080/v", true },
        { "http://127.1.2.3/v", true },
        { "http://localhost:1234/", true },
        { "http://updates.example.org/api", false },
        { "http://127.0.0.1.example.org/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVersionCheck::isAllowedServiceAddress(juce::URL(c.address)), c.allowed) << c.address;
    EXPECT_FALSE(CVersionCheck::fetch("http://updates.example.org/api").valid); // refused before any request
}
