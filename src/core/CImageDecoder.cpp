/*
 * Measures a PNG, JPEG or GIF from its bytes, charges the decoded size to the caller's budgets,
 * and only then lets a decoder allocate. decode() drives this: readImageSize() gives the size,
 * chargeAll() pays for it, formatOf() picks the decoder, and the result is compared with the
 * measured size. A charge stays only when an image is returned; failures after it refund it.
 * Budgets are the only mutable state shared between calls, and they change by atomic steps.
 */
#include "core/CImageDecoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
enum class Format { none, png, jpeg, gif };

Format formatOf(const uint8_t* b, size_t size)
{
    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    // Each length test comes first, so memcmp never reads past short data.
    if (size >= 8 && std::memcmp(b, pngSignature, 8) == 0)
        return Format::png;
    if (size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return Format::gif;
    if (size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        return Format::jpeg;
    return Format::none;
}

/** Charges every budget, or none of them. */
bool chargeAll(std::initializer_list<CImageDecoder::Budget*> budgets, juce::int64 bytes)
{
    std::vector<CImageDecoder::Budget*> charged;
    for (auto* b : budgets)
    {
        if (b == nullptr)
            continue;
        if (!b->take(bytes))
        {
            // Undoes the budgets already paid. Until this loop ends, other threads may see them
            // lower than they will finally be.
            for (auto* c : charged)
                c->giveBack(bytes);
            return false;
        }
        charged.push_back(b);
    }
    return true;
}

void refundAll(std::initializer_list<CImageDecoder::Budget*> budgets, juce::int64 bytes)
{
    for (auto* b : budgets)
        if (b != nullptr)
            b->giveBack(bytes);
}

juce::Image decodePNG(const void* data, size_t size, juce::int64 maxPixels)
{
    png_image png;
    // libpng expects a zeroed struct with the version set before the read begins.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};

    // The real header, as libpng read it, decides the size.
    const juce::int64 pixels = (juce::int64) png.width * png.height;
    if (png.width == 0 || png.height == 0 || png.width > 65535 || png.height > 65535 || pixels > maxPixels)
    {
        png_image_free(&png);
        return {};
    }

    // In memory a JUCE ARGB pixel is B, G, R, A on a little-endian machine, premultiplied.
    png.format = PNG_FORMAT_BGRA;
    juce::Image image(juce::Image::ARGB, (int) png.width, (int) png.height, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    // The stride is in components, which are single bytes in this format, so JUCE's byte stride
    // fits as it is. No background is passed because the alpha channel is kept.
    if (png_image_finish_read(&png, nullptr, bitmap.data, (png_int_32) bitmap.lineStride, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }
    png_image_free(&png);

    // libpng delivers straight alpha, so each pixel is scaled in place: at alpha 128 a red of 255
    // becomes about half that.
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y))->premultiply();
    return image;
}

juce::Image decodeJPEG(const void* data, size_t size, juce::int64 maxPixels)
{
    // The library takes the size as unsigned long, which is 32 bits on some platforms; a larger
    // size would be cut short by the casts below.
    if (size > (size_t) std::numeric_limits<unsigned long>::max())
        return {};
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr)
        return {};
    // Destroys the handle on every return below.
    struct Closer
    {
        tjhandle h;
        ~Closer() { tjDestroy(h); }
    } closer { handle };

    auto* bytes = static_cast<const unsigned char*>(data);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, bytes, (unsigned long) size, &width, &height, &subsampling, &colourspace) != 0)
        return {};
    if (width <= 0 || height <= 0 || (juce::int64) width * height > maxPixels)
        return {};

    // In memory a JUCE RGB pixel is B, G, R on a little-endian machine. A warning (a truncated or
    // corrupt stream) counts as a failure, and progressive pictures may not have endless scans.
    juce::Image image(juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    // TJPF_BGR writes three bytes a pixel, so an image stored with another stride cannot be filled
    // directly.
    if (bitmap.pixelStride != 3)
        return {};
    // The line stride is passed as the pitch because rows may be padded: five pixels take 15 bytes
    // but may occupy 16.
    if (tjDecompress2(handle, bytes, (unsigned long) size, bitmap.data, width, bitmap.lineStride, height, TJPF_BGR,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS)
        != 0)
        return {};
    return image;
}

// Takes no pixel limit of its own: decode() bounds the measured size before this call and checks
// the real one after it. The stream reads the caller's bytes without copying them.
juce::Image decodeGIF(const void* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    juce::GIFImageFormat format;
    return format.decodeImage(in);
}
}

bool CImageDecoder::Budget::take(juce::int64 bytes)
{
    auto current = remaining.load();
    // When another thread changes the budget first, the failed exchange reloads current and the
    // test runs again, so two takers cannot both spend the same bytes. A negative amount is
    // refused because subtracting it would raise the budget.
    do
    {
        if (bytes < 0 || current < bytes)
            return false;
    } while (!remaining.compare_exchange_weak(current, current - bytes));
    return true;
}

void CImageDecoder::Budget::giveBack(juce::int64 bytes)
{
    if (bytes > 0)
        remaining += bytes;
}

juce::Image CImageDecoder::decode(const void* data, size_t size, juce::int64 maxPixels,
                                  std::initializer_list<Budget*> budgets)
{
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size == 0)
        return {};

    int width = 0, height = 0;
    if (!readImageSize(data, size, width, height) || width <= 0 || height <= 0
        || (juce::int64) width * height > maxPixels)
        return {};

    // Paid before decoding, so pictures decoded at the same time cannot together exceed a budget.
    // A 1920 x 1080 picture costs 8,294,400 bytes.
    const juce::int64 charge = chargeFor(width, height);
    if (!chargeAll(budgets, charge))
        return {};

    juce::Image image;
    switch (formatOf(b, size))
    {
        case Format::png: image = decodePNG(data, size, maxPixels); break;
        case Format::jpeg: image = decodeJPEG(data, size, maxPixels); break;
        case Format::gif: image = decodeGIF(data, size); break;
        case Format::none: break;
    }

    // The decoder's own header may differ from the one measured; the charge follows the picture.
    if (image.isValid() && (image.getWidth() != width || image.getHeight() != height))
    {
        // The old charge goes back before the new one is tried, so a budget need not cover both.
        // Another thread may take the bytes in between; the picture is then dropped with nothing
        // left charged.
        refundAll(budgets, charge);
        if ((juce::int64) image.getWidth() * image.getHeight() > maxPixels
            || !chargeAll(budgets, chargeFor(image.getWidth(), image.getHeight())))
            return {};
        return image;
    }
    if (!image.isValid())
        refundAll(budgets, charge);
    return image;
}

// width and height are written only just before returning true, so a failed call leaves them as
// they were.
bool CImageDecoder::readImageSize(const void* data, size_t size, int& width, int& height)
{
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr)
        return false;
    auto be16 = [b](size_t i) { return (juce::uint32) ((b[i] << 8) | b[i + 1]); };
    auto be32 = [&](size_t i) { return (be16(i) << 16) | be16(i + 2); };

    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    // The height ends at byte 23, hence the 24-byte minimum.
    if (size >= 24 && std::memcmp(b, pngSignature, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0)
    {
        const juce::uint32 w = be32(16), h = be32(20);
        if (w > (juce::uint32) std::numeric_limits<int>::max() || h > (juce::uint32) std::numeric_limits<int>::max())
            return false;
        width = (int) w;
        height = (int) h;
        return true;
    }

    if (size >= 13 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
    {
        // The decoder sizes its picture from the first image descriptor, not from the screen size
        // in the header: walk the blocks the way it does to find that descriptor.
        size_t i = 13;
        // The low three bits give the number of three-byte entries: 7 means 256 entries, so 768
        // bytes are skipped and the walk starts at 781.
        if ((b[10] & 0x80) != 0)
            i += 3 * (size_t) (2 << (b[10] & 7)); // global palette
        // Skips one length-prefixed block and returns its length, 0 for the terminator. A block
        // running past the end gives -1 and moves i to the end, which also stops the outer loop.
        auto readBlock = [&]() -> int {
            if (i >= size)
                return -1;
            const int n = b[i++];
            if (i + (size_t) n > size)
            {
                i = size;
                return -1;
            }
            i += (size_t) n;
            return n;
        };
        while (i < size)
        {
            const uint8_t c = b[i++];
            if (c == ';')
                return false;
            if (c == '!')
            {
                if (i >= size)
                    return false;
                // For this label the first block is consumed inside the condition; the loop below
                // then skips the rest up to the terminator.
                if (b[i++] == 0xf9 && readBlock() < 0)
                    continue;
                int n = 0;
                do
                    n = readBlock();
                while (n > 0);
                if (n < 0)
                    return false;
                continue;
            }
            if (c != ',')
                continue;
            // The nine bytes after the comma hold left, top, width, height and flags. Sizes are
            // little-endian: 0x40 0x01 is 320.
            if (i + 9 > size)
                return false;
            width = b[i + 4] | (b[i + 5] << 8);
            height = b[i + 6] | (b[i + 7] << 8);
            return true;
        }
        return false;
    }

    if (size >= 4 && b[0] == 0xff && b[1] == 0xd8)
    {
        size_t i = 2;
        while (i + 3 < size)
        {
            if (b[i] != 0xff)
                return false;
            const uint8_t marker = b[i + 1];
            if (marker == 0xff) // fill byte
            {
                ++i;
                continue;
            }
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) // markers without a length
            {
                i += 2;
                continue;
            }
            // 0xc4, 0xc8 and 0xcc lie inside the range but do not start a frame, so they are
            // skipped by length like other segments.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
                                      && marker != 0xcc;
            if (startOfFrame)
            {
                // After the marker come two length bytes and one precision byte, then height
                // before width, both big-endian.
                if (i + 9 > size)
                    return false;
                height = (int) be16(i + 5);
                width = (int) be16(i + 7);
                return true;
            }
            // The length counts its own two bytes but not the marker: a length of 16 moves i by
            // 18. Less than 2 is malformed.
            const size_t length = be16(i + 2);
            if (length < 2)
                return false;
            i += 2 + length;
        }
    }
    return false;
}
