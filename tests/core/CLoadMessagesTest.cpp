#include "core/CLoadMessages.h"

#include "support/MessageLoopTest.h"
#include "support/ShownMessages.h"

#include <deque>
#include <thread>
#include <vector>

namespace
{
/** Boxes that stay open until the test closes them, as an operator takes his time: what is to run
    once no box is open waits for that. */
struct HeldBoxes : ShownMessages
{
    void showMessage(const juce::String& title, const juce::String& message) override
    {
        ShownMessages::showMessage(title, message);
        open = true;
    }
    void whenNoBoxIsOpen(std::function<void()> then) override
    {
        if (open)
            waiting.push_back(std::move(then));
        else
            then();
    }
    /** OK is pressed: what waited runs, until it opens the next box. */
    void close()
    {
        open = false;
        while (!open && !waiting.empty())
        {
            auto next = std::move(waiting.front());
            waiting.pop_front();
            next();
        }
    }
    bool open = false;
    std::deque<std::function<void()>> waiting;
};

/** What the read-ahead of a playing sequence tells when its file goes. */
juce::String changed(int i)
{
    return "The audio file \"/music/" + juce::String(i) + ".wav\" was changed while it was in use: it was moved or "
           "deleted.";
}
} // namespace

class CLoadMessagesTest : public MessageLoopTest
{
protected:
    void SetUp() override { pump(); } // what earlier tests told outside a load is shown by now
};

TEST_F(CLoadMessagesTest, WhatManyThreadsTellAtOnceOutsideALoadComesInOneBox)
{
    ShownMessages boxes;
    // A music folder renamed under sixty playing sequences: each one's read-ahead tells its own.
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                CLoadMessages::add("KelvaDMX", changed(t * 10 + i));
        });
    for (auto& thread : threads)
        thread.join();
    pump();

    // One box: the first five listed, the rest counted, as a load's box lists them.
    ASSERT_EQ(boxes.shown.size(), 1) << boxes.shown.joinIntoString("\n---\n");
    auto lines = juce::StringArray::fromLines(boxes.shown[0]);
    ASSERT_EQ(lines.size(), CLoadMessages::kListed + 1) << boxes.shown[0];
    ASSERT_TRUE(lines[0].startsWith("KelvaDMX: "));
    lines.set(0, lines[0].fromFirstOccurrenceOf("KelvaDMX: ", false, false));
    EXPECT_EQ(lines[CLoadMessages::kListed], "and 55 more.");
    for (int i = 0; i < CLoadMessages::kListed; ++i)
    {
        EXPECT_TRUE(lines[i].startsWith("The audio file \"/music/")) << lines[i];
        EXPECT_EQ(lines.indexOf(lines[i]), i) << "told twice: " << lines[i];
    }

    // One message alone is shown as it is, under its own title, at once on the message thread.
    CLoadMessages::add("Play", "No audio output is open.");
    EXPECT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1], "Play: No audio output is open.");
}

TEST_F(CLoadMessagesTest, WhatIsToldWhileABoxIsOpenComesInTheNextBoxOnceItHasClosed)
{
    HeldBoxes boxes;
    CLoadMessages::add("KelvaDMX", changed(1));
    ASSERT_EQ(boxes.shown, juce::StringArray("KelvaDMX: " + changed(1)));

    // While it is open, threads tell more, before and after the next box was asked for; a text
    // told twice meanwhile is in it once.
    std::thread([] {
        CLoadMessages::add("KelvaDMX", changed(2));
        CLoadMessages::add("KelvaDMX", changed(3));
    }).join();
    pump();
    std::thread([] { CLoadMessages::add("KelvaDMX", changed(4)); }).join();
    CLoadMessages::add("KelvaDMX", changed(2));
    pump();
    EXPECT_EQ(boxes.shown.size(), 1);

    boxes.close();
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1], "KelvaDMX: " + changed(2) + "\n" + changed(3) + "\n" + changed(4));
    boxes.close();
    pump();
    EXPECT_EQ(boxes.shown.size(), 2);

    // Told again later, it is news again.
    CLoadMessages::add("KelvaDMX", changed(2));
    EXPECT_EQ(boxes.shown.size(), 3);
    boxes.close();
}

TEST_F(CLoadMessagesTest, PuttingFilesBackIsAdvisedOnlyForFilesThatAreNotThere)
{
    const auto folder = juce::File::createTempFile("loadmessages");
    ASSERT_TRUE(folder.createDirectory());
    const auto there = folder.getChildFile("there.wav"), alsoThere = folder.getChildFile("also.wav");
    ASSERT_TRUE(there.create());
    ASSERT_TRUE(alsoThere.create());
    const auto gone = folder.getChildFile("gone.wav"), alsoGone = folder.getChildFile("music/also.wav");
    const auto said = [](const juce::File& file, const juce::String& reason) {
        return "The audio file \"" + file.getFullPathName() + "\" cannot be played: " + reason + ".";
    };
    struct Case { const char* name; juce::StringArray told; const char* advice; };
    const Case cases[] = {
        { "said not to exist", { said(gone, "it does not exist"), said(alsoGone, "it does not exist") },
          "with the files back where they are named (or their drive attached), opening" },
        { "gone since (while it was counted)", { said(gone, "it cannot be read"), said(alsoGone, "it changed while it was read") },
          "with the files back where they are named (or their drive attached), opening" },
        { "there, but damaged, empty or refused for memory",
          { said(there, "it is damaged"), said(alsoThere, "it is empty"),
            said(there, "there is not enough memory to decode it") },
          "with each replaced by a file that can be played, opening" },
        { "some of each", { said(gone, "it does not exist"), said(there, "it is damaged") },
          "with the missing files back where they are named (or their drive attached) and the others replaced by files "
          "that can be played, opening" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CLoadMessages told;
        for (const auto& message : c.told)
            CLoadMessages::addUnplayableAudioFile(message);
        const auto text = told.getText();
        EXPECT_TRUE(text.contains("\n\nTheir paths stay in the project: " + juce::String(c.advice))) << text;
    }
    folder.deleteRecursively();
}
