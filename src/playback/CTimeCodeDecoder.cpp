/*
 * Turns single MIDI messages into positions or transport commands. decode() chooses the path by
 * the status byte: a SysEx message is answered from its own bytes alone, while quarter frames
 * gather in pieces and received until all eight are there. Both time-code paths end in
 * positionFor(), so they share one clock.
 */
#include "playback/CTimeCodeDecoder.h"

namespace
{
constexpr juce::uint8 kSysExStart = 0xF0;
constexpr juce::uint8 kRealTimeUniversal = 0x7F;
constexpr juce::uint8 kQuarterFrame = 0xF1;

// Universal real-time sub-IDs
constexpr juce::uint8 kTimeCode = 0x01;
constexpr juce::uint8 kTimeCodeFullFrame = 0x01;
constexpr juce::uint8 kMachineControlCommand = 0x06;

constexpr juce::uint8 kMachineControlPlay = 0x02;
constexpr juce::uint8 kMachineControlPause = 0x09;

// F0 7F dd 01 01 hr mn sc fr F7
constexpr int kFullFrameSize = 10;
// F0 7F dd 06 cc F7
constexpr int kMachineControlSize = 6;
}

float CTimeCodeDecoder::frameRateForCode(int code)
{
    switch (code)
    {
        case 0: return 24.0f;
        case 1: return 25.0f;
        case 2: return 29.97f;
        default: return 30.0f;
    }
}

double CTimeCodeDecoder::positionFor(int hours, int minutes, int seconds, int frames, float frameRate)
{
    const int hourOffset = hours > 0 ? (hours - 1) * 3600 : 0;
    return (double) ((float) frames / frameRate + (float) (minutes * 60 + seconds + hourOffset));
}

void CTimeCodeDecoder::reset()
{
    pieces.fill(0);
    received.fill(false);
}

CTimeCodeDecoder::Decoded CTimeCodeDecoder::decode(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size < 1)
        return {};
    if (data[0] == kQuarterFrame)
        return size >= 2 ? decodeQuarterFrame(data[1]) : Decoded {};
    if (data[0] == kSysExStart)
        return decodeSysEx(data, size);
    return {};
}

CTimeCodeDecoder::Decoded CTimeCodeDecoder::decodeSysEx(const juce::uint8* data, int size) const
{
    Decoded decoded;
    // This size is enough to read up to data[4]; the full frame reads up to data[8] and checks its
    // own larger size below.
    if (size < kMachineControlSize || data[1] != kRealTimeUniversal)
        return decoded;

    // data[2] is the device ID: any device is followed.
    if (data[3] == kMachineControlCommand)
    {
        if (data[4] == kMachineControlPlay)
            decoded.result = eResult_Play;
        else if (data[4] == kMachineControlPause)
            decoded.result = eResult_Pause;
        return decoded;
    }

    if (size < kFullFrameSize || data[3] != kTimeCode || data[4] != kTimeCodeFullFrame)
        return decoded;

    const int hr = data[5];
    // An hour byte of 0x21 holds rate code 1 and hour 1, so 25 fps and no hour offset. With the
    // top bit set the rate table is skipped.
    const float rate = (hr & 0x80) != 0 ? 30.0f : frameRateForCode((hr >> 5) & 0x03);
    decoded.result = eResult_FullFrame;
    decoded.frameRate = rate;
    decoded.position = positionFor(hr & 0x1F, data[6], data[7], data[8], rate);
    return decoded;
}

CTimeCodeDecoder::Decoded CTimeCodeDecoder::decodeQuarterFrame(int dataByte)
{
    // With the top bit clear, dataByte >> 4 is 0 to 7, which keeps the index inside both arrays.
    if ((dataByte & 0x80) != 0)
        return {};

    const int piece = dataByte >> 4;
    pieces[(size_t) piece] = dataByte & 0x0F;
    received[(size_t) piece] = true;
    // Pieces may come in any order; a repeated one overwrites its value and does not count twice.
    for (bool r : received)
        if (!r)
            return {};

    received.fill(false);
    // Piece 7 holds the rate code above the highest hour bit: a value of 3 means code 1 (25 fps)
    // and adds 16 to the hours.
    const float rate = frameRateForCode(pieces[7] >> 1);
    const int hours = pieces[6] | (pieces[7] & 1) << 4;
    const int frames = pieces[1] << 4 | pieces[0];
    const int seconds = pieces[3] << 4 | pieces[2];
    const int minutes = pieces[5] << 4 | pieces[4];
    pieces.fill(0);

    Decoded decoded;
    decoded.result = eResult_QuarterFrames;
    decoded.frameRate = rate;
    decoded.position = positionFor(hours, minutes, seconds, frames, rate);
    return decoded;
}
