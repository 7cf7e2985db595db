#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** The one way pictures from outside (profile gobos, GDTF wheel pictures and thumbnails) become
    images.

    JUCE's own PNG and JPEG readers must not see such data: built against the system's libpng and
    libjpeg, their error callbacks return into the library, which then jumps into a dead frame or
    divides by zero on a corrupt or truncated file. Here PNG goes through libpng's simplified
    `png_image` API and JPEG through libjpeg-turbo's `tj` API, both of which report errors; GIF
    goes through JUCE's own decoder. The size is read from the real image header (for a GIF the
    first image descriptor, which is what the decoder allocates for, not the logical screen) and
    bounded before anything is decoded. A picture that does not decode is a null image.

    Decoded picture memory is also counted: every caller passes a budget, and a picture that would
    overdraw it is left out. Reentrant; budgets are thread-safe. */
class CImageDecoder
{
public:
    CImageDecoder() = delete;

    /** A number of bytes that decoded pictures may take, drawn down as they are decoded. */
    class Budget
    {
    public:
        explicit Budget(juce::int64 bytes) : remaining(bytes) {}
        /** Takes bytes from the budget; false (and nothing taken) when fewer remain. */
        bool take(juce::int64 bytes);
        /** Gives bytes taken earlier back. */
        void giveBack(juce::int64 bytes);
        juce::int64 getRemaining() const { return remaining.load(); }

    private:
        std::atomic<juce::int64> remaining;
    };

    /** Width and height from the header of a PNG, JPEG or GIF picture, without decoding it; false
        for anything else. */
    static bool readImageSize(const void* data, size_t size, int& width, int& height);

    /** Decodes a PNG, JPEG or GIF picture of at most maxPixels pixels whose decoded size
        (4 bytes a pixel) every given budget can pay; the budgets are charged for it. Null, with
        the budgets untouched, when the data is no such picture, is corrupt or truncated, or is
        too large. */
    static juce::Image decode(const void* data, size_t size, juce::int64 maxPixels,
                              std::initializer_list<Budget*> budgets = {});

    /** Bytes a decoded picture of this size is charged. */
    static juce::int64 chargeFor(int width, int height) { return (juce::int64) width * height * 4; }
};
