#include "app/CPanelFactory.h"
#include "output/FakeMidiSystem.h"
#include "core/CSettings.h"
#include "playback/CAudioEngine.h"
#include "playback/TimeCodeMessages.h"
#include "views/CSequenceEditor.h"
#include "views/PatchedShowTest.h"
#include "support/CraftedAudio.h"
#include "support/FifoWatch.h"
#include "support/StandInAudioOutput.h"

#include <cstring>

namespace
{
const juce::String kTimeCodePort { "MTC Port" };

class SequenceEditorTest : public PatchedShowTest
{
protected:
    void SetUp() override
    {
        PatchedShowTest::SetUp();
        if (IsSkipped())
            return;
        midi.addInput(kTimeCodePort);
        midi.addInput("Keys");
    }

    void TearDown() override
    {
        for (auto& s : engine.getSequences())
            if (s != nullptr)
                s->stop();
        PatchedShowTest::TearDown();
        folder.deleteRecursively();
    }

    CSequence& addSequence(int id, const juce::String& input = "mtc port")
    {
        auto* s = new CSequence(id, "Song " + juce::String(id));
        s->midiInput = input;
        engine.sequences.add(s);
        return *engine.sequences.get(id);
    }

    CSequenceEvent* addEvent(CSequence& s, double time, float y, eExecuterButtonMode mode)
    {
        auto* e = new CSequenceEvent();
        e->time = time;
        e->y = y;
        e->buttonMode = mode;
        e->executerID = (1 << 16) | 3;
        const juce::ScopedLock sl(s.events.getLock());
        CSequenceEventComparator comparator;
        s.events.addSorted(comparator, e);
        return e;
    }

    void feed(timecode::Frame t)
    {
        for (const auto& m : timecode::quarterFrames(t, juce::MidiMessage::fps30))
            EXPECT_TRUE(midi.feed(kTimeCodePort, m));
    }

    /** Whether the track draws a whole waveform: its reader is opened off the message thread, and
        an empty thumbnail counts as fully loaded. */
    static bool waveformLoaded(CSequenceEditor& editor)
    {
        auto& waveform = editor.getTrack().getWaveform();
        return waveform.getTotalLength() > 0.0 && waveform.isFullyLoaded();
    }

    juce::File writeSine(double seconds)
    {
        folder.createDirectory();
        auto file = folder.getChildFile("click.wav");
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr)
            return file;
        stream.release();
        const int n = (int) (seconds * 44100.0);
        juce::AudioBuffer<float> buffer(1, n);
        for (int i = 0; i < n; ++i)
            {
            // A beat a second that fades out, so the waveform shows where each one falls.
            const float envelope = 1.0f - std::fmod((float) i / 44100.0f, 1.0f);
            buffer.setSample(0, i, 0.8f * envelope * std::sin((float) i * 0.05f));
        }
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
        return file;
    }

    FakeMidiSystem midi;
    // A name of this test's own: the tests run as parallel processes, and a folder that another
    // one picked too would be deleted under this one by that one's tear-down.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("kelvadmx-seqeditor-" + juce::Uuid().toDashedString());
};
}

TEST_F(SequenceEditorTest, ArmsOnTimeCodeRecordsAndPlaysFromTheTransportStrip)
{
    auto& song = addSequence(1);
    auto view = CPanelFactory::createForType("sequenceeditor");
    auto& editor = *static_cast<CSequenceEditor*>(view.get());
    CTestWindow window(900, 500);
    window.show(editor, { 0, 0, 800, 400 });
    editor.optionIndexChanged(0);
    EXPECT_EQ(editor.getOptions(), juce::StringArray({ "Song 1" }));
    EXPECT_EQ(editor.getMidiInputList().getText(), kTimeCodePort) << "the stored input, matched ignoring case";

    uievents::click(editor.getArmButton());
    EXPECT_TRUE(song.isOnTimeCode());
    EXPECT_TRUE(pumpUntil([&] { return editor.getArmButton().getButtonText() == "Armed"; }));

    // Rec: executer actions land in the sequence and show on its timeline at once.
    uievents::click(editor.getRecToggle());
    EXPECT_EQ(engine.getRecordingSequence(), &song);
    feed({ 0, 0, 2, 0 });
    engine.getExecuter(1, 3)->buttonDown(eExecuterButtonMode_Go, false);
    EXPECT_TRUE(pumpUntil([&] { return editor.getTrack().getNotes().size() == 1; }));

    // Stop merges the recording; the timeline keeps the note.
    uievents::click(*uievents::findButton(editor, "Stop"));
    EXPECT_TRUE(pumpUntil([&] { return !editor.getRecToggle().getToggleState(); }));
    EXPECT_EQ(song.events.size(), 1);
    EXPECT_NEAR(song.events[0]->time, 2.0, 0.05);
    EXPECT_EQ(editor.getArmButton().getButtonText(), "MTC Arm");

    // Play and pause under time code.
    uievents::click(editor.getArmButton());
    uievents::click(editor.getPlayButton());
    EXPECT_TRUE(song.isRunning());
    EXPECT_EQ(editor.getPlayButton().getButtonText(), "Pause");
    feed({ 0, 0, 4, 0 });
    EXPECT_TRUE(pumpUntil([&] { return editor.getTrack().getPlayheadX() == 200; })) << "4 s at 50 pixels per second";
    uievents::click(editor.getPlayButton());
    EXPECT_FALSE(song.isRunning());
    EXPECT_EQ(editor.getPlayButton().getButtonText(), "Play");

    // Choosing another input while armed disarms and is kept in the project.
    engine.projectModified = false;
    editor.getMidiInputList().setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(song.midiInput, "Keys");
    EXPECT_FALSE(song.isOnTimeCode());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(pumpUntil([&] { return editor.getArmButton().getButtonText() == "MTC Arm"; }));

    // A device coming along shows in the list.
    midi.addInput("Late");
    EXPECT_TRUE(pumpUntil([&] { return editor.getMidiInputList().getNumItems() == 3; }));
    EXPECT_EQ(editor.getMidiInputList().getText(), "Keys");
    writeSnapshot(editor, "SequenceEditor");
}

TEST_F(SequenceEditorTest, RecIsExclusiveAcrossSequencesAndEditors)
{
    addSequence(1);
    auto& second = addSequence(2);
    CSequenceEditor first, other;
    first.setSize(800, 400);
    other.setSize(800, 400);
    first.optionIndexChanged(0);
    other.optionIndexChanged(1);
    first.getRecToggle().triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return first.getRecToggle().getToggleState(); }));
    other.getRecToggle().triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return !first.getRecToggle().getToggleState(); }));
    EXPECT_EQ(engine.getRecordingSequence(), &second);

    // Without a sequence the buttons do nothing.
    CSequenceEditor none;
    none.optionIndexChanged(5);
    none.getPlayButton().triggerClick();
    EXPECT_EQ(none.getPlayButton().getButtonText(), "Play");
}

TEST_F(SequenceEditorTest, F14ClicksPlayOnlyWhenPressed)
{
    auto& song = addSequence(1);
    CSequenceEditor editor;
    juce::TextEditor otherPanel; // another panel of the workspace, holding the focus
    CTestWindow window(900, 500);
    window.show(editor, { 0, 0, 800, 400 });
    window.show(otherPanel, { 0, 410, 800, 80 });
    editor.optionIndexChanged(0);
    uievents::click(editor.getArmButton()); // runs on time code: playing needs no audio device
    ASSERT_TRUE(song.isOnTimeCode());
    auto& play = editor.getPlayButton();
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);

    // Key state changes (any key going up or down, here and on an X server without an F14 key)
    // never hold Play down or click it: only a real F14 press does.
    EXPECT_FALSE(play.isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::F14Key)))
        << "a shortcut is polled through the X key map";
    for (const bool down : { true, false, true, false })
    {
        peer->handleKeyUpOrDown(down);
        pump(2);
        EXPECT_NE(play.getState(), juce::Button::buttonDown);
    }
    pump(10);
    EXPECT_FALSE(song.isRunning());
    EXPECT_EQ(play.getButtonText(), "Play");

    // F14 with the focus in another panel of the window, then in the editor itself: play, pause.
    otherPanel.grabKeyboardFocus();
    const bool otherHasFocus = otherPanel.hasKeyboardFocus(false);
    EXPECT_TRUE(otherHasFocus ? peer->handleKeyPress(juce::KeyPress(juce::KeyPress::F14Key))
                              : uievents::pressKey(editor, juce::KeyPress(juce::KeyPress::F14Key)));
    EXPECT_TRUE(pumpUntil([&] { return song.isRunning(); }));
    EXPECT_EQ(play.getButtonText(), "Pause");
    EXPECT_TRUE(uievents::pressKey(editor, juce::KeyPress(juce::KeyPress::F14Key)));
    EXPECT_TRUE(pumpUntil([&] { return !song.isRunning(); }));
    EXPECT_EQ(play.getButtonText(), "Play");
    // Other keys are left to whoever wants them.
    EXPECT_FALSE(uievents::pressKey(editor, juce::KeyPress(juce::KeyPress::F13Key)));
}

TEST_F(SequenceEditorTest, PlayOnTheAudioFileWithoutAnOutputSaysWhereToChooseOneAndStaysPlay)
{
    // These machines have no sound card: as with Output "<< none >>", no audio output is open.
    ASSERT_FALSE(CAudioEngine::sharedInstance()->isOutputOpen());
    auto& song = addSequence(1, "");
    ASSERT_TRUE(song.setAudioFile(writeSine(2.0).getFullPathName()).wasOk());
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    auto& play = editor.getPlayButton();

    // The button, then the F14 key: each time the operator is told, and Play stays Play.
    const std::function<void()> presses[] = {
        [&] { uievents::click(play); },
        [&] { EXPECT_TRUE(uievents::pressKey(editor, juce::KeyPress(juce::KeyPress::F14Key))); },
    };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i == 0 ? "button" : "F14");
        presses[i]();
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages().size() == i + 1; }));
        EXPECT_EQ(dialogs.messages()[i], "Play: No audio output is open, so sequence 1 \"Song 1\" cannot play its audio "
                                         "file. Choose an output in Settings > General > Output, then press Play again.");
        EXPECT_EQ(play.getButtonText(), "Play");
        EXPECT_FALSE(song.isRunning());
        EXPECT_FALSE(song.isTimerRunning());
    }

    // With an output it plays; the output closing under it pauses it, and Play shows that.
    StandInAudioOutput output;
    uievents::click(play);
    EXPECT_TRUE(song.isRunning());
    EXPECT_EQ(play.getButtonText(), "Pause");
    output.close();
    EXPECT_TRUE(pumpUntil([&] { return play.getButtonText() == "Play"; }));
    EXPECT_FALSE(song.isRunning());
    EXPECT_EQ(dialogs.messages().size(), 2);
}

TEST_F(SequenceEditorTest, TheTransportStripKeepsEveryControlClearAtAnyWidth)
{
    addSequence(1, "");
    CTestWindow window(1300, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 500, 450 });
    editor.optionIndexChanged(0);
    auto* audio = uievents::findButton(editor, "Audio");
    auto* stop = uievents::findButton(editor, "Stop");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(stop, nullptr);
    auto& arm = editor.getArmButton();
    auto& list = editor.getMidiInputList();
    const juce::Component* controls[] = { &editor.getPlayButton(), stop, &editor.getRecToggle(), audio, &arm, &list };

    for (const int width : { 300, 470, 500, 560, 609, 610, 800, 1200 })
    {
        SCOPED_TRACE(width);
        editor.setSize(width, 450);
        for (size_t a = 0; a < std::size(controls); ++a)
            for (size_t b = a + 1; b < std::size(controls); ++b)
                EXPECT_FALSE(controls[a]->getBounds().intersects(controls[b]->getBounds()))
                    << controls[a]->getBounds().toString() << " and " << controls[b]->getBounds().toString();
        if (width >= 610)
        {
            // Wide enough: where the time-code controls always stood, against the right edge.
            EXPECT_EQ(arm.getBounds(), juce::Rectangle<int>(width - 300, 10, 80, 30));
            EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(width - 210, 10, 200, 30));
        }
        else
        {
            EXPECT_EQ(arm.getX(), audio->getRight() + 10);
            EXPECT_EQ(list.getX(), arm.getRight() + 10);
        }
        if (width >= 470)
            EXPECT_LE(list.getRight(), width - 10) << "the list and its arrow lie inside the panel";

        // Audio takes a click at its centre: it asks for a file.
        dialogs.answerFile({});
        const auto asked = dialogs.asked.size();
        uievents::click(editor, audio->getBounds().getCentre());
        ASSERT_EQ(dialogs.asked.size(), asked + 1);
        EXPECT_EQ(dialogs.last().kind, CScriptedDialogService::Kind::file);
    }
    editor.setSize(500, 450);
    writeSnapshot(editor, "SequenceEditor-500");
}

TEST_F(SequenceEditorTest, NotesMoveAndAreCutCopiedPastedAndDeleted)
{
    auto& song = addSequence(1);
    song.arm(); // on time code: the timeline reaches 10 s past the last event
    auto* first = addEvent(song, 2.0, 0.0f, eExecuterButtonMode_Go);
    addEvent(song, 4.0, 0.5f, eExecuterButtonMode_Flash);
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    auto& track = editor.getTrack();
    ASSERT_EQ(track.getNotes().size(), 2);
    EXPECT_EQ(track.getWidth(), 700) << "14 s at 50 pixels per second";
    EXPECT_EQ(track.getNotes()[0]->getPosition(), juce::Point<int>(100, 30));

    struct Label { double seconds; const char* text; };
    for (const auto& c : { Label { 0, "0:0" }, Label { 19, "0:19" }, Label { 150, "2:30" }, Label { 65, "1:5" } })
        EXPECT_EQ(CSequenceTrack::rulerLabel(c.seconds), c.text);

    // Dragging the first note 150 pixels right puts it after the second: the list is re-sorted.
    engine.projectModified = false;
    uievents::drag(*track.getNotes()[0], { 25, 10 }, track, { 275, 40 });
    EXPECT_NEAR(first->time, 5.0, 0.001);
    EXPECT_EQ(song.events.getLast(), first);
    EXPECT_TRUE(engine.projectModified.load());

    // Copy both, paste at 10 s: both copies stand at 10 s.
    auto& a = *track.getNotes()[0];
    auto& b = *track.getNotes()[1];
    uievents::click(a);
    uievents::click(b, { 10, 10 }, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    dialogs.answerMenu(2);
    uievents::rightClick(b, { 10, 10 });
    EXPECT_EQ(dialogs.last().menu, juce::StringArray({ "1 Cut", "2 Copy", "3 Delete" }));
    track.getLassoSelection().deselectAll();
    dialogs.answerMenu(1);
    uievents::rightClick(track, { 500, 300 });
    EXPECT_EQ(dialogs.last().menu, juce::StringArray({ "1 Paste" }));
    ASSERT_EQ(song.events.size(), 4);
    EXPECT_DOUBLE_EQ(song.events[2]->time, 10.0);
    EXPECT_DOUBLE_EQ(song.events[3]->time, 10.0);
    EXPECT_TRUE(pumpUntil([&] { return track.getNotes().size() == 4; }));

    // Cut one: its note is gone at once, before the sequence's message arrives.
    auto& doomed = *track.getNotes()[3];
    uievents::click(doomed);
    dialogs.answerMenu(1);
    uievents::rightClick(doomed, { 10, 10 });
    EXPECT_EQ(track.getNotes().size(), 3);
    EXPECT_EQ(song.events.size(), 3);

    // The wheel zooms by twice its delta, kept with the sequence.
    engine.projectModified = false;
    uievents::wheel(track, { 200, 200 }, 0.5f);
    EXPECT_FLOAT_EQ(song.zoomFactor.load(), 51.0f);
    EXPECT_TRUE(engine.projectModified.load());
    writeSnapshot(editor, "SequenceTimeline");

    // The sequence deleted elsewhere: the notes let go of its events and draw nothing.
    song.stop();
    engine.sequences.remove(1);
    EXPECT_EQ(track.getNotes()[0]->getEvent(), nullptr);
    paintToImage(editor);
    uievents::rightClick(*track.getNotes()[0], { 10, 10 }); // no menu: nothing is asked
    uievents::wheel(track, { 200, 200 }, 0.5f);
}

TEST_F(SequenceEditorTest, AFileTheSequenceRefusesIsNotReadForTheWaveform)
{
    auto& song = addSequence(1, "");
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    const auto file = writeSine(2.0);
    dialogs.answerFile(file);
    uievents::click(*uievents::findButton(editor, "Audio"));
    ASSERT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));

    // A pipe (opening it waits for a writer) and a WAV whose header traps the reader's arithmetic
    // (a rate of -1 over 64 bits per sample): the sequence keeps its file, and the waveform its own.
    FifoWatch pipe(folder.getChildFile("pipe.wav"));
    ASSERT_TRUE(pipe.wasMade());
    juce::MemoryOutputStream header;
    header.write("RIFF", 4);
    header.writeInt(36);
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1);                   // PCM
    header.writeShort(1);                   // channels
    header.writeInt((int) 0xFFFFFFFFu);     // sample rate
    header.writeInt((int) 0x80000000u);     // bytes per second
    header.writeShort(4);                   // block
    header.writeShort(65);                  // bits per sample
    header.write("data", 4);
    header.writeInt(0);
    const auto crafted = folder.getChildFile("crafted.wav");
    ASSERT_TRUE(crafted.replaceWithData(header.getData(), header.getDataSize()));

    for (const auto& chosen : { pipe.file(), crafted })
    {
        SCOPED_TRACE(chosen.getFileName());
        dialogs.answerFile(chosen);
        const auto shown = dialogs.messages().size();
        uievents::click(*uievents::findButton(editor, "Audio"));
        EXPECT_EQ(song.getAudioFile(), file);
        EXPECT_FALSE(pipe.hadToRelease());
        EXPECT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));
        EXPECT_NEAR(editor.getTrack().getWaveform().getTotalLength(), 2.0, 0.01);

        // The operator is told which file was refused and why.
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_TRUE(dialogs.messages()[shown].contains(chosen.getFullPathName())) << dialogs.messages()[shown];
        EXPECT_TRUE(dialogs.messages()[shown].contains("cannot be played: ")) << dialogs.messages()[shown];
    }
}

TEST_F(SequenceEditorTest, AnRF64ClaimingATerabyteIsAsLongAsTheSamplesItHolds)
{
    // Its ds64 chunk claims 2^40 bytes of data; it holds one second of one 16-bit channel. The
    // track and the waveform were sized from the claim: 2e9 pixels, and gigabytes of waveform.
    auto& song = addSequence(1, "");
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    juce::MemoryOutputStream rf64;
    rf64.write("RF64", 4);
    rf64.writeInt(-1);
    rf64.write("WAVEds64", 8);
    rf64.writeInt(28);
    rf64.writeInt64(0xFFFFFFFF);   // RIFF size
    rf64.writeInt64(1ll << 40);    // data size
    rf64.writeInt64(1ll << 39);    // frames
    rf64.writeInt(0);              // no table
    rf64.write("fmt ", 4);
    rf64.writeInt(16);
    rf64.writeShort(1);            // PCM
    rf64.writeShort(1);            // channels
    rf64.writeInt(44100);
    rf64.writeInt(88200);
    rf64.writeShort(2);
    rf64.writeShort(16);
    rf64.write("data", 4);
    rf64.writeInt(-1);
    for (int i = 0; i < 44100; ++i)
        rf64.writeShort((short) (10000.0 * std::sin(i * 0.05)));
    folder.createDirectory();
    const auto file = folder.getChildFile("claims.wav");
    ASSERT_TRUE(file.replaceWithData(rf64.getData(), rf64.getDataSize()));

    dialogs.answerFile(file);
    uievents::click(*uievents::findButton(editor, "Audio"));
    EXPECT_EQ(song.getAudioFile(), file);
    EXPECT_DOUBLE_EQ(song.getDuration(), 1.0);
    EXPECT_EQ(editor.getTrack().getWidth(), 50) << "one second at 50 pixels per second";
    EXPECT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));
    EXPECT_NEAR(editor.getTrack().getWaveform().getTotalLength(), 1.0, 0.01);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(SequenceEditorTest, AudioTrackShowsItsWaveform)
{
    auto& song = addSequence(1, "");
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    const auto file = writeSine(6.0);
    dialogs.answerFile(file);
    uievents::click(*uievents::findButton(editor, "Audio"));
    EXPECT_EQ(dialogs.last().title, "Set Audio Track");
    EXPECT_EQ(song.getAudioFile(), file);
    EXPECT_EQ(CSettings::sharedInstance()->getValue("audioFolder"), folder.getFullPathName());
    EXPECT_EQ(editor.getTrack().getWidth(), 300);
    EXPECT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));
    EXPECT_NEAR(editor.getTrack().getWaveform().getTotalLength(), 6.0, 0.01);
    writeSnapshot(editor, "SequenceWaveform");
}

TEST_F(SequenceEditorTest, AFileWhoseLengthMustBeCountedAppearsOnceKnownWithoutHoldingTheEditor)
{
    // A FLAC whose STREAMINFO claims 2^36 frames: no seek confirms that, so its frames are
    // counted on the audio services' thread, never in the click.
    auto& song = addSequence(1, "");
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    folder.createDirectory();
    const auto flac = craftedaudio::flacClaiming2e36(44100.0, 3 * 44100);
    const auto file = folder.getChildFile("claims.flac");
    ASSERT_TRUE(file.replaceWithData(flac.getData(), flac.getSize()));

    dialogs.answerFile(file);
    uievents::click(*uievents::findButton(editor, "Audio"));
    // The click has returned before the count could be attached (that happens on this thread).
    EXPECT_TRUE(song.isAudioFilePending());
    EXPECT_EQ(song.getAudioFile(), file);
    EXPECT_EQ(song.getDuration(), 0.0);

    ASSERT_TRUE(pumpUntil([&] { return !song.isAudioFilePending(); }));
    EXPECT_DOUBLE_EQ(song.getDuration(), 3.0);
    EXPECT_TRUE(pumpUntil([&] { return editor.getTrack().getWidth() == 150; })) << "three seconds at 50 pixels per second";
    EXPECT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));
    EXPECT_NEAR(editor.getTrack().getWaveform().getTotalLength(), 3.0, 0.01);
    // Its header claimed far more: the operator is told what it holds.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("holds 3.0 s of the 1558264.8 s its header claims")) << dialogs.messages()[0];
}

TEST_F(SequenceEditorTest, AWaveformThatCannotBeDrawnIsAskedForOncePerFile)
{
    // Ten channels: more than the waveform draws. Time code sends the editor thirty changes a
    // second; none of them opens the file again.
    folder.createDirectory();
    const auto wide = folder.getChildFile("wide.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(wide);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 10, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> buffer(10, 44100);
        buffer.clear();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, 44100));
    }
    auto& song = addSequence(1, "");
    ASSERT_TRUE(song.setAudioFile(wide.getFullPathName()).wasOk());
    CTestWindow window(900, 520);
    CSequenceEditor editor;
    window.show(editor, { 0, 0, 800, 450 });
    editor.optionIndexChanged(0);
    pump(200);
    const int asked = editor.getTrack().getWaveformRequests();
    for (int i = 0; i < 60; ++i)
    {
        song.sendChangeMessage();
        pump(5);
    }
    EXPECT_EQ(editor.getTrack().getWaveformRequests(), asked);
    EXPECT_FALSE(waveformLoaded(editor));

    // Another file is asked for, once.
    ASSERT_TRUE(song.setAudioFile(writeSine(1.0).getFullPathName()).wasOk());
    EXPECT_TRUE(pumpUntil([&] { return waveformLoaded(editor); }));
    EXPECT_EQ(editor.getTrack().getWaveformRequests(), asked + 1);
}
