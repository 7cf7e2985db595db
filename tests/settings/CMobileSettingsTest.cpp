/*
 * Runs the mobile settings page against a small HTTP server on this machine and checks both ends:
 * the request the server received, and the status text, project ID and modified flag that follow
 * from its reply. A click starts an exchange in the background, and its result reaches the page
 * and the engine while the test pumps messages. The tests therefore wait for a status text, or for
 * the cloud service to be idle followed by a short pump, before they check. The service address
 * and project path live in shared settings and the ID in the engine, so all three are cleared
 * before and after a test.
 */
#include "SettingsTestShow.h"

#include "app/CCloudService.h"
#include "core/CSettings.h"
#include "settings/CMobileSettings.h"
#include "settings/CSettingsPageFactory.h"
#include "support/LoopbackHTTPServer.h"

namespace
{
/** Base64, then zlib, back to text. */
juce::String decodeProject(const juce::String& encoded)
{
    // Text that is not Base64 gives an empty string, which fails the caller's checks. The input
    // stream is told not to copy the bytes and the decompressor not to own its source, so zipped
    // and in must both live until the text is read.
    juce::MemoryOutputStream zipped;
    if (!juce::Base64::convertFromBase64(zipped, encoded))
        return {};
    juce::MemoryInputStream in(zipped.getData(), zipped.getDataSize(), false);
    juce::GZIPDecompressorInputStream unzip(&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    return unzip.readEntireStreamAsString();
}
} // namespace

class MobileSettingsTest : public SettingsTest
{
protected:
    std::unique_ptr<CMobileSettings> page;
    std::unique_ptr<CTestWindow> window;

    void SetUp() override
    {
        SettingsTest::SetUp();
        if (IsSkipped())
            return;
        engine.setProjectID({});
        CSettings::sharedInstance()->removeValue("project");
        setService({});
        clearFlags();
    }

    void TearDown() override
    {
        // The order matters: close the page, let running exchanges finish, then pump so that their
        // results are delivered. Clearing the ID before that would let a late reply set it again
        // for the next test.
        closePage();
        CCloudService::waitUntilIdle(15000);
        pump(20);
        setService({});
        CSettings::sharedInstance()->removeValue("project");
        engine.setProjectID({});
        SettingsTest::TearDown();
    }

    static void setService(const juce::String& address)
    {
        if (address.isEmpty())
            CSettings::sharedInstance()->removeValue("cloudServiceAddress");
        else
            CSettings::sharedInstance()->setValue("cloudServiceAddress", address);
    }

    /** Built by the settings view's factory and shown, as selecting the row "Mobile" does. */
    CMobileSettings& openPage()
    {
        closePage();
        auto made = CSettingsPageFactory::createPage(5);
        page.reset(dynamic_cast<CMobileSettings*>(made.release()));
        EXPECT_NE(page, nullptr);
        window = std::make_unique<CTestWindow>(600, 120);
        // JUCE reports visibility only when it changes, so the page is hidden first; it then
        // really turns visible while it is being opened.
        page->setVisible(false);
        window->show(*page, { 0, 0, 600, 120 });
        page->setVisible(true);
        return *page;
    }

    void closePage()
    {
        // The window goes first because it shows a page it does not own.
        window.reset();
        page.reset();
    }

    juce::String status() { return page->getStatusLabel().getText(); }

    // Pumps messages until the page shows exactly this text, and gives up with false after 15
    // seconds.
    bool waitForStatus(const juce::String& text)
    {
        return pumpUntil([&] { return status() == text; }, 15000);
    }
};

TEST_F(MobileSettingsTest, WithoutAServiceNothingIsSent)
{
    engine.setProjectID("abc");
    auto& p = openPage();
    EXPECT_EQ(p.getIDBox().getText(), "abc");
    EXPECT_EQ(status(), "No cloud service is set up: nothing is sent.");
    uievents::click(p.getPushButton());
    EXPECT_EQ(status(), "No cloud service is set up: nothing is sent.");

    // Plain http leaves the machine only to loopback.
    setService("http://cloud.example.org/api");
    uievents::click(p.getPushButton());
    EXPECT_EQ(status(), "The cloud service address must begin with https://: nothing is sent.");
    EXPECT_EQ(engine.getProjectID(), "abc");
    EXPECT_FALSE(engine.projectModified.load());
}

TEST_F(MobileSettingsTest, PushesTheProjectAndShowsTheIDAndTheStatus)
{
    LoopbackHTTPServer server([](const juce::String&) {
        return LoopbackHTTPServer::okResponse(R"({"ret": 0, "id": "K7-abc_123", "diff": "Up to date on 2 devices"})");
    });
    setService(server.origin() + "/push");
    // The project's name is taken from this path without folder and extension: "Summer Gala". It
    // is expected both in the engine and in the uploaded text.
    CSettings::sharedInstance()->setValue("project", "/shows/Summer Gala.dmx");
    auto& p = openPage();
    EXPECT_TRUE(p.getIDBox().isEmpty());
    EXPECT_EQ(p.getIDBox().getTextToShowWhenEmpty(), "Push to cloud to see ID");
    EXPECT_EQ(p.getPushButton().getBounds(), juce::Rectangle<int>(290, 40, 100, 25));
    // Gives a status query time to arrive, so a count of 0 means that none was sent.
    pump(50);
    EXPECT_EQ(server.requests.load(), 0) << "no ID: no status query";

    uievents::click(p.getPushButton());
    // Read before messages are pumped, so this is the text the click itself set.
    EXPECT_EQ(status(), "Uploading...");
    ASSERT_TRUE(waitForStatus("Up to date on 2 devices"));
    EXPECT_EQ(p.getIDBox().getText(), "K7-abc_123");
    EXPECT_EQ(engine.getProjectID(), "K7-abc_123");
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(engine.getProjectName(), "Summer Gala");
    writeSnapshot(*window, "mobile-settings");

    const auto request = server.request();
    EXPECT_TRUE(request.startsWith("POST /push HTTP/1.1"));
    EXPECT_TRUE(request.contains("Content-Type: application/json; charset=utf-8"));
    const auto body = server.requestBody();
    EXPECT_EQ(body["method"].toString(), "upload");
    // A first push leaves the key out altogether instead of sending an empty ID.
    EXPECT_FALSE(body["params"].hasProperty("id"));
    const auto project = decodeProject(body["params"]["project"].toString());
    EXPECT_TRUE(project.startsWith(R"({"cookie": "kelvadmx", "version": 198145, )")) << project.substring(0, 80);
    EXPECT_FALSE(project.containsChar('\n'));
    EXPECT_TRUE(project.contains(R"("projectName": "Summer Gala")"));
    EXPECT_FALSE(project.contains("workspaces"));

    // The same ID again: not modified. A new page asks the status of the pushed project.
    clearFlags();
    uievents::click(p.getPushButton());
    // The status already shows the expected text, so waiting for it would prove nothing. The count
    // of 2 only tells that the request arrived; the idle wait and the pump let the reply be
    // applied before the modified flag is checked.
    ASSERT_TRUE(pumpUntil([&] { return server.requests.load() == 2; }));
    ASSERT_TRUE(CCloudService::waitUntilIdle(15000));
    pump(20);
    EXPECT_EQ(server.requestBody()["params"]["id"].toString(), "K7-abc_123");
    EXPECT_FALSE(engine.projectModified.load());

    openPage();
    EXPECT_EQ(status(), "Checking...");
    ASSERT_TRUE(waitForStatus("Up to date on 2 devices"));
    EXPECT_EQ(server.requestBody()["method"].toString(), "get");
    EXPECT_EQ(server.requestBody()["params"]["id"].toString(), "K7-abc_123");
}

TEST_F(MobileSettingsTest, FailedExchangesSayWhatWentWrongAndKeepTheID)
{
    struct Case
    {
        const char* name;
        // Receives the server as well as the path, because the redirect to another host must name
        // the server's own port.
        std::function<juce::String(LoopbackHTTPServer&, const juce::String&)> respond;
        const char* expected;
    };
    // The letters alone make 1024 * 1024 = 1048576 characters, so the JSON around them takes the
    // reply over the limit. The bracket text below stays under it with 1000000 brackets and a
    // short frame, and so gets as far as being parsed.
    const juce::String big(R"({"ret": 0, "id": "x", "diff": ")" + juce::String::repeatedString("a", 1024 * 1024) + "\"}");
    // The parser recursed once for each bracket.
    const juce::String deep(R"({"ret": 0, "id": "x", "diff": )" + juce::String::repeatedString("[", 1000000) + "}");
    const Case cases[] = {
        { "refused by the service", [](auto&, auto&) { return LoopbackHTTPServer::okResponse(R"({"ret": 3, "msg": "Quota exceeded"})"); },
          "Quota exceeded" },
        { "an HTML error page", [](auto&, auto&) { return LoopbackHTTPServer::okResponse("<html>502</html>"); },
          "Upload failed: the cloud service's reply could not be read." },
        { "no ID", [](auto&, auto&) { return LoopbackHTTPServer::okResponse(R"({"ret": 0, "diff": "ok"})"); },
          "Upload failed: the cloud service gave no project ID." },
        { "an ID with a path in it", [](auto&, auto&) { return LoopbackHTTPServer::okResponse(R"({"ret": 0, "id": "../../x"})"); },
          "Upload failed: the cloud service gave an unusable project ID." },
        { "a reply over 1 MB", [big](auto&, auto&) { return LoopbackHTTPServer::okResponse(big); },
          "Upload failed: the cloud service's reply is too long." },
        { "a reply within 1 MB that opens a million brackets", [deep](auto&, auto&) { return LoopbackHTTPServer::okResponse(deep); },
          "Upload failed: the cloud service's reply could not be read." },
        { "a redirect to another host",
          [](LoopbackHTTPServer& s, auto&) { return LoopbackHTTPServer::redirectResponse("http://127.0.0.2:" + s.origin().fromLastOccurrenceOf(":", false, false) + "/push"); },
          "Upload failed: the cloud service redirected the request elsewhere." },
        { "a redirect on the same host is followed",
          [](auto&, const juce::String& path) {
              // The second answer gives back the ID the project already has, so the checks for an
              // unchanged ID and an unmodified project hold for this successful case too.
              return path == "/push" ? LoopbackHTTPServer::redirectResponse("/moved")
                                     : LoopbackHTTPServer::okResponse(R"({"ret": 0, "id": "OLD", "diff": "moved ok"})");
          },
          "moved ok" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LoopbackHTTPServer> server;
        auto respond = c.respond;
        // The handler needs the server, which exists only once it is built with that handler. It
        // captures this pointer by reference and the pointer is filled in afterwards, before the
        // address is handed to the page.
        LoopbackHTTPServer* self = nullptr;
        server = std::make_unique<LoopbackHTTPServer>([&self, respond](const juce::String& path) { return respond(*self, path); });
        self = server.get();
        setService(server->origin() + "/push");
        engine.setProjectID("OLD");
        auto& p = openPage();
        // The status query of the page's ID ends with some text other than "Checking...".
        ASSERT_TRUE(pumpUntil([&] { return status() != "Checking..."; }));
        // The page asked for the status of "OLD" on opening. That exchange must be over and
        // delivered, or its late text could replace the upload's status and its request would mix
        // with the push.
        ASSERT_TRUE(CCloudService::waitUntilIdle(15000));
        pump(20);
        clearFlags();
        uievents::click(p.getPushButton());
        ASSERT_TRUE(CCloudService::waitUntilIdle(15000));
        pump(20);
        EXPECT_EQ(status(), c.expected);
        EXPECT_EQ(engine.getProjectID(), "OLD");
        EXPECT_FALSE(engine.projectModified.load());
        closePage();
    }

    // Nothing answers at all.
    setService("http://127.0.0.1:9/push");
    auto& p = openPage();
    uievents::click(p.getPushButton());
    ASSERT_TRUE(waitForStatus("Upload failed: no connection to the cloud service."));
}

TEST_F(MobileSettingsTest, AnIDArrivingAfterThePageWentStillReachesTheProject)
{
    // Holds the reply back until the page is closed. It is declared before the server so that it
    // outlives the handler using it, and the wait ends after 10 seconds if it is never signalled.
    juce::WaitableEvent release;
    LoopbackHTTPServer server([&release](const juce::String&) {
        release.wait(10000);
        return LoopbackHTTPServer::okResponse(R"({"ret": 0, "id": "NEW1", "diff": "d"})");
    });
    setService(server.origin());
    uievents::click(openPage().getPushButton());
    closePage();
    release.signal();
    // With no page left to take the reply, the new ID must reach the engine by itself once
    // messages are pumped.
    ASSERT_TRUE(pumpUntil([&] { return engine.getProjectID() == "NEW1"; }));
    EXPECT_TRUE(engine.projectModified.load());
}
