// Pictures from outside decode through one path that survives corrupt data, measures the size
// where the decoder reads it, and charges decoded memory to the caller's budgets.
#include "core/CImageDecoder.h"
#include "fixtures/CGDTFTestArchive.h"

#include <gtest/gtest.h>

namespace
{
// Encodes a plain one-colour picture in memory, so the JPEG cases need no files on disk.
juce::MemoryBlock jpeg(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

/** A 1 x 1 GIF whose one pixel is red. */
juce::MemoryBlock redGif()
{
    const uint8_t bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                              0xff, 0, 0, 0, 0, 0,                      // palette: red, black
                              ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,           // image descriptor, 1 x 1
                              2, 2, 0x44, 1, 0, ';' };                  // LZW data
    return juce::MemoryBlock(bytes, sizeof(bytes));
}

juce::MemoryBlock cut(const juce::MemoryBlock& data, size_t size)
{
    // A size beyond the data gives a whole copy, never a read past its end.
    return juce::MemoryBlock(data.getData(), juce::jmin(size, data.getSize()));
}

/** The PNG with one byte of its picture data changed, so the chunk's CRC no longer matches. */
juce::MemoryBlock withBadCRC(juce::MemoryBlock data)
{
    // The block came by value, so the caller's good PNG stays as it was and can be used again.
    auto* b = static_cast<uint8_t*>(data.getData());
    // Starts behind the 8-byte PNG signature. The chunk's data begins 4 bytes after i, where its
    // type stands, so i + 6 is the third data byte; the loop bound keeps that index inside the
    // block.
    for (size_t i = 8; i + 8 < data.getSize(); ++i)
        if (std::memcmp(b + i, "IDAT", 4) == 0)
        {
            b[i + 6] ^= 0x55;
            // One damaged chunk is enough; later ones keep their matching CRC.
            break;
        }
    return data;
}
}

TEST(CImageDecoder, DecodesGoodPicturesAndRefusesBrokenOnesWithoutCrashing)
{
    const auto png = CGDTFTestArchive::png(40, 30, juce::Colours::red.withAlpha((juce::uint8) 128));
    const auto jpg = jpeg(32, 16, juce::Colours::blue);

    // A width of 0 marks a picture that must be refused; its height is then not looked at.
    struct Case { const char* name; juce::MemoryBlock data; int width, height; };
    // The cuts fall at chosen places. A PNG's signature and header chunk take 8 + 25 = 33 bytes,
    // so 40 ends inside the next chunk. The GIF's 13 header bytes and 6 palette bytes make 19, so
    // nothing of its image descriptor is left.
    const Case cases[] = {
        { "PNG", png, 40, 30 },
        { "JPEG", jpg, 32, 16 },
        { "GIF", redGif(), 1, 1 },
        { "PNG with a bad CRC", withBadCRC(png), 0, 0 },
        { "PNG cut short", cut(png, png.getSize() / 2), 0, 0 },
        { "PNG cut after its header", cut(png, 40), 0, 0 },
        { "JPEG cut short", cut(jpg, jpg.getSize() / 2), 0, 0 },
        { "JPEG cut after its frame header", cut(jpg, 200), 0, 0 },
        { "GIF cut before its image descriptor", cut(redGif(), 19), 0, 0 },
        { "PNG header claiming 100000 x 100000", CGDTFTestArchive::pngHeaderOnly(100000, 100000), 0, 0 },
        { "text", juce::MemoryBlock("hello, world", 12), 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The last argument bounds the pixels, here to 1048576. The good pictures are far below
        // it, while 100000 x 100000 is 10000000000, more than a 32-bit int can hold, so the
        // product must not wrap into the allowed range.
        const auto image = CImageDecoder::decode(c.data.getData(), c.data.getSize(), 1024 * 1024);
        EXPECT_EQ(image.isValid(), c.width > 0);
        if (c.width > 0)
        {
            EXPECT_EQ(image.getWidth(), c.width);
            EXPECT_EQ(image.getHeight(), c.height);
        }
    }

    // Colours and alpha come out as JUCE's own decoders give them.
    const auto fromPNG = CImageDecoder::decode(png.getData(), png.getSize(), 10000);
    // JUCE's own loader gives the expected pixel, so the half-transparent red is compared without
    // assuming how alpha is stored or rounded.
    const auto reference = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
    EXPECT_EQ(fromPNG.getPixelAt(5, 5).getARGB(), reference.getPixelAt(5, 5).getARGB());
    const auto fromJPEG = CImageDecoder::decode(jpg.getData(), jpg.getSize(), 10000);
    // JPEG is lossy, so the blue is compared with a small tolerance, where the PNG and GIF pixels
    // must match exactly.
    EXPECT_NEAR(fromJPEG.getPixelAt(3, 3).getBlue(), 255, 3);
    EXPECT_NEAR(fromJPEG.getPixelAt(3, 3).getRed(), 0, 3);
    const auto gif = redGif();
    // A bound of 1 still admits the 1 x 1 picture: the limit is inclusive.
    EXPECT_EQ(CImageDecoder::decode(gif.getData(), gif.getSize(), 1).getPixelAt(0, 0).getARGB(), 0xffff0000u);
}

TEST(CImageDecoder, PixelBoundAndBudgetsAreCheckedBeforeDecoding)
{
    const auto png = CGDTFTestArchive::png(10, 10);
    // 10 x 10 is 100 pixels, one above this bound; the calls below pass 100 and are not stopped by
    // it.
    EXPECT_TRUE(CImageDecoder::decode(png.getData(), png.getSize(), 99).isNull());

    // The picture is charged 4 bytes a pixel, 100 x 4 = 400, so 399 is one byte short and the
    // other two have room.
    CImageDecoder::Budget tooSmall(399), profile(1000), project(10000);
    // The budget with room comes first in the list. Charging one after the other and stopping at
    // the second would leave it at 9600, so the check below proves that nothing is kept from a
    // refused picture.
    EXPECT_TRUE(CImageDecoder::decode(png.getData(), png.getSize(), 100, { &project, &tooSmall }).isNull());
    EXPECT_EQ(project.getRemaining(), 10000); // a refusal charges no budget
    EXPECT_EQ(tooSmall.getRemaining(), 399);

    EXPECT_TRUE(CImageDecoder::decode(png.getData(), png.getSize(), 100, { &profile, &project }).isValid());
    // Each budget in the list pays the full 400: 1000 - 400 = 600 here and 10000 - 400 = 9600 for
    // the project.
    EXPECT_EQ(profile.getRemaining(), 600);
    EXPECT_EQ(project.getRemaining(), 9600);

    // A picture that fails to decode gives its charge back.
    const auto broken = withBadCRC(png);
    // The 600 left would cover the 400, so it is the damaged data that makes this fail and not the
    // budget.
    EXPECT_TRUE(CImageDecoder::decode(broken.getData(), broken.getSize(), 100, { &profile }).isNull());
    EXPECT_EQ(profile.getRemaining(), 600);
}

TEST(CImageDecoder, PictureSizeIsReadWhereTheDecoderReadsIt)
{
    juce::MemoryOutputStream jpeg;
    juce::Image image(juce::Image::RGB, 30, 20, true);
    juce::JPEGImageFormat().writeImageToStream(image, jpeg);

    // The decoder sizes a GIF from its first image descriptor, not from the screen in the header.
    const uint8_t gif[] = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0,
                            0, 0, 0, 255, 255, 255,                  // global palette, 2 colours
                            0x21, 0xf9, 4, 1, 0, 0, 0, 0,             // graphic control extension
                            0x21, 0xfe, 2, 'h', 'i', 0,               // comment extension
                            ',', 0, 0, 0, 0, 0x60, 0xea, 0x60, 0xea, 0 }; // 60000 x 60000
    // The extension announces a block of 200 bytes but only one follows, so a reader that skips by
    // the announced length would run past the end of the data.
    const uint8_t cutGif[] = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x21, 0xfe, 200, 'x' };

    struct Case { const char* name; juce::MemoryBlock data; bool known; int width, height; };
    // The 60000 x 60000 case is reported as known: reading a size applies no pixel bound, and
    // 3600000000 pixels would not fit an int. The PNG cut at 20 bytes ends after its width and
    // before its height, so half a size counts as unknown.
    const Case cases[] = {
        { "PNG", CGDTFTestArchive::png(200, 100), true, 200, 100 },
        { "JPEG", jpeg.getMemoryBlock(), true, 30, 20 },
        { "GIF image descriptor", juce::MemoryBlock(gif, sizeof(gif)), true, 60000, 60000 },
        { "GIF cut inside an extension", juce::MemoryBlock(cutGif, sizeof(cutGif)), false, 0, 0 },
        { "PNG cut in its header", juce::MemoryBlock(CGDTFTestArchive::png(4, 4).getData(), 20), false, 0, 0 },
        { "text", juce::MemoryBlock("hello, world", 12), false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so no size carries over from the one before; both are compared
        // only when the size is known.
        int width = 0, height = 0;
        EXPECT_EQ(CImageDecoder::readImageSize(c.data.getData(), c.data.getSize(), width, height), c.known);
        if (c.known)
        {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}
