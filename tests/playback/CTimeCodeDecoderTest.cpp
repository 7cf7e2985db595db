/*
 * Feeds MIDI messages to a CTimeCodeDecoder and checks the kind of result, the frame rate and the
 * position in seconds that come back. One table of time codes drives both the full-frame test,
 * where a single message carries the whole time, and the quarter-frame test, where eight pieces
 * must arrive before a position appears. The decoder keeps received pieces between calls, so the
 * table-driven tests take a new decoder per case, while the assembly test keeps one because that
 * memory is its subject. The remaining tests cover machine control and messages that must give no
 * result.
 */
#include "playback/CTimeCodeDecoder.h"

#include "TimeCodeMessages.h"

#include <gtest/gtest.h>

using namespace timecode;
using Rate = juce::MidiMessage::SmpteTimecodeType;

namespace
{
// One time code, the rate it is sent at and the expected outcome. The position is the time since
// hour 1 plus the frames divided by fps: 1:02:03:12 at 24 fps is 2 * 60 + 3 + 12 / 24 = 123.5.
struct TimeCodeCase
{
    const char* name;
    Rate rate;
    // The rate the decoder must report. For fps30drop it is 29.97, and the frames are divided by
    // that too: 15 frames are 0.5005 s, not 0.5.
    float fps;
    Frame frame;
    double position;
};

// Hour 1 is the start of the show; hour 0 counts like hour 1.
const TimeCodeCase kTimeCodeCases[] = {
    { "25 fps, the first frame of hour 1 is 0", Rate::fps25, 25.0f, { 1, 0, 0, 0 }, 0.0 },
    { "25 fps, 12 frames are 0.48 s", Rate::fps25, 25.0f, { 1, 0, 1, 12 }, 1.48 },
    { "25 fps, hour 0 counts like hour 1", Rate::fps25, 25.0f, { 0, 0, 10, 0 }, 10.0 },
    { "25 fps, hour 1 likewise", Rate::fps25, 25.0f, { 1, 0, 10, 0 }, 10.0 },
    { "25 fps, hour 2 is an hour in", Rate::fps25, 25.0f, { 2, 0, 0, 0 }, 3600.0 },
    { "24 fps", Rate::fps24, 24.0f, { 1, 2, 3, 12 }, 123.5 },
    { "29.97 fps drop frame", Rate::fps30drop, 29.97f, { 1, 0, 2, 15 }, 2.5005005 },
    { "30 fps", Rate::fps30, 30.0f, { 1, 0, 2, 15 }, 2.5 },
    { "30 fps, hour 23 at the last frame", Rate::fps30, 30.0f, { 23, 59, 59, 29 }, 22.0 * 3600 + 3599 + 29.0 / 30 },
};

/** Positions are single precision: compare to what a float holds. */
void expectPosition(double actual, double expected)
{
    // The relative part grows with the position. In the 23-hour case, near 82800 s, it allows
    // about 0.0083 s, where neighbouring floats lie 0.0078 s apart. The fixed part keeps a margin
    // when the expected value is 0.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1.0e-7 + 1.0e-6);
}
}

TEST(CTimeCodeDecoder, FullFramesGivePositionAndRateAtEveryFrameRate)
{
    for (const auto& c : kTimeCodeCases)
    {
        SCOPED_TRACE(c.name);
        CTimeCodeDecoder decoder;
        const auto d = decoder.decode(fullFrame(c.frame, c.rate));
        EXPECT_EQ(d.result, CTimeCodeDecoder::eResult_FullFrame);
        EXPECT_FLOAT_EQ(d.frameRate, c.fps);
        expectPosition(d.position, c.position);
    }
}

TEST(CTimeCodeDecoder, FullFramesFromAnyDeviceAndWithTheHighBitOfTheHourReadAs30)
{
    CTimeCodeDecoder decoder;

    // Device 0x10 rather than "all devices".
    auto d = decoder.decode(raw({ 0xF0, 0x7F, 0x10, 0x01, 0x01, 0x20 | 1, 0, 1, 12, 0xF7 }));
    EXPECT_EQ(d.result, CTimeCodeDecoder::eResult_FullFrame);
    EXPECT_FLOAT_EQ(d.frameRate, 25.0f);
    expectPosition(d.position, 1.48);

    // Rate bits say 25, the high bit wins: 30 fps; the hours are the low five bits.
    d = decoder.decode(raw({ 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x80 | 0x20 | 2, 0, 0, 15, 0xF7 }));
    EXPECT_EQ(d.result, CTimeCodeDecoder::eResult_FullFrame);
    EXPECT_FLOAT_EQ(d.frameRate, 30.0f);
    // Hour 2 is 3600 s in, and 15 frames at 30 fps add 0.5. Had the rate bits been followed, 15 /
    // 25 would give 3600.6.
    expectPosition(d.position, 3600.5);
}

TEST(CTimeCodeDecoder, EightQuarterFramesInAnyOrderGiveOnePositionAtEveryFrameRate)
{
    // The piece that completes the time code differs per order: 7, 0 and 3.
    const int orders[][8] = { { 0, 1, 2, 3, 4, 5, 6, 7 }, { 7, 6, 5, 4, 3, 2, 1, 0 }, { 4, 0, 7, 2, 6, 1, 5, 3 } };
    for (const auto& c : kTimeCodeCases)
    {
        for (const auto& order : orders)
        {
            SCOPED_TRACE(juce::String(c.name) + ", first piece " + juce::String(order[0]));
            CTimeCodeDecoder decoder;
            // Indexed by piece number, not by arrival. Hour 23 is 0x17, so piece 6 carries 7 and
            // piece 7 carries the remaining 1 next to the rate; frame 29 splits into 13 and 1.
            const auto pieces = quarterFrames(c.frame, c.rate);
            for (int n = 0; n < 7; ++n)
                EXPECT_EQ(decoder.decode(pieces[(size_t) order[n]]).result, CTimeCodeDecoder::eResult_None) << n;

            const auto d = decoder.decode(pieces[(size_t) order[7]]);
            EXPECT_EQ(d.result, CTimeCodeDecoder::eResult_QuarterFrames);
            EXPECT_FLOAT_EQ(d.frameRate, c.fps);
            expectPosition(d.position, c.position);
        }
    }
}

TEST(CTimeCodeDecoder, AssemblyStartsAfreshAfterEachCompleteTimeCode)
{
    CTimeCodeDecoder decoder;
    const auto first = quarterFrames({ 1, 0, 2, 15 }, Rate::fps30);
    const auto second = quarterFrames({ 1, 0, 7, 3 }, Rate::fps30);

    for (const auto& m : first)
        decoder.decode(m);

    // Pieces of the last time code are not reused: seven new pieces complete nothing.
    for (int piece = 0; piece < 7; ++piece)
        EXPECT_EQ(decoder.decode(second[(size_t) piece]).result, CTimeCodeDecoder::eResult_None);
    // A repeated piece replaces its value and still leaves one missing.
    EXPECT_EQ(decoder.decode(second[0]).result, CTimeCodeDecoder::eResult_None);
    // This is the ninth message since the last result but only the eighth distinct piece. The time
    // is 7 s and 3 of 30 frames, so 7.1; a leftover from the first time code would show as a
    // different value.
    const auto d = decoder.decode(second[7]);
    ASSERT_EQ(d.result, CTimeCodeDecoder::eResult_QuarterFrames);
    expectPosition(d.position, 7.1);

    // reset() forgets pieces received so far.
    for (int piece = 0; piece < 7; ++piece)
        decoder.decode(first[(size_t) piece]);
    decoder.reset();
    // Without the reset this would be the eighth piece and would complete the time code.
    EXPECT_EQ(decoder.decode(first[7]).result, CTimeCodeDecoder::eResult_None);
}

TEST(CTimeCodeDecoder, MachineControlPlayAndPauseOnlyFromAnyDevice)
{
    struct Case { const char* name; juce::MidiMessage message; CTimeCodeDecoder::eResult result; };
    // The JUCE helper writes a fixed device byte, so the raw entries supply other ones, 0x7F and
    // 0x05.
    const Case cases[] = {
        { "Play", juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_play), CTimeCodeDecoder::eResult_Play },
        { "Pause", juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_pause), CTimeCodeDecoder::eResult_Pause },
        { "Play to all devices", raw({ 0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7 }), CTimeCodeDecoder::eResult_Play },
        { "Pause to device 5", raw({ 0xF0, 0x7F, 0x05, 0x06, 0x09, 0xF7 }), CTimeCodeDecoder::eResult_Pause },
        { "Stop is not followed", juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_stop), CTimeCodeDecoder::eResult_None },
        { "Deferred play is not followed", juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_deferredplay), CTimeCodeDecoder::eResult_None },
        { "Record strobe is not followed", juce::MidiMessage::midiMachineControlCommand(juce::MidiMessage::mmc_recordStart), CTimeCodeDecoder::eResult_None },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTimeCodeDecoder decoder;
        EXPECT_EQ(decoder.decode(c.message).result, c.result);
    }
}

TEST(CTimeCodeDecoder, MalformedAndUnrelatedMessagesAreIgnored)
{
    struct Case { const char* name; juce::MidiMessage message; };
    // The broken entries stay close to valid messages, so a loose check would let them through:
    // the short full frame lacks two of its four time bytes, and the non-real-time one differs
    // from a real full frame in its second byte, 0x7E for 0x7F.
    const Case cases[] = {
        { "full frame cut short", raw({ 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x00, 0xF7 }) },
        { "machine control cut short", raw({ 0xF0, 0x7F, 0x7F, 0x06, 0xF7 }) },
        { "non-real-time universal message", raw({ 0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x21, 0, 1, 12, 0xF7 }) },
        { "time code user bits", raw({ 0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x21, 0, 1, 12, 0xF7 }) },
        { "quarter frame without data", raw({ 0xF1 }) },
        { "note on", juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100) },
        { "controller", juce::MidiMessage::controllerEvent(1, 7, 64) },
        { "song position", juce::MidiMessage::songPositionPointer(16) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTimeCodeDecoder decoder;
        EXPECT_EQ(decoder.decode(c.message).result, CTimeCodeDecoder::eResult_None);
    }

    // A quarter-frame data byte with its high bit set is no piece: seven good pieces plus it
    // complete nothing.
    CTimeCodeDecoder decoder;
    const auto pieces = quarterFrames({ 1, 0, 2, 15 }, Rate::fps30);
    for (int piece = 0; piece < 7; ++piece)
        decoder.decode(pieces[(size_t) piece]);
    // With its high bit masked off, this byte would read as 0x76: piece 7 with value 6, which is
    // exactly the piece still missing for hour 1 at 30 fps.
    EXPECT_EQ(decoder.decode(raw({ 0xF1, 0x80 | 0x70 | 0x06 })).result, CTimeCodeDecoder::eResult_None);
    // The real piece 7 still completes the set, so the rejected byte did not clear the seven
    // pieces already held.
    EXPECT_EQ(decoder.decode(pieces[7]).result, CTimeCodeDecoder::eResult_QuarterFrames);
}
