#include "core/JSONText.h"

#include <cmath>
#include <cstdint>

namespace jsontext
{
namespace
{
/** The common case of the fixed form in integer arithmetic: a normal double is m * 2^e with m below
    2^53, so the value times 10^places is exact in 128 bits while e is not far below zero. Rounds
    half to even, as printf does, and writes the finished form (trailing zeros dropped, at least
    one decimal, no minus on a zero). Returns the length, or -1 for values it leaves to the general
    path (zero, subnormals, large magnitudes, tiny values with many places). */
int formatFixedExactly(char* buffer, double value, int places)
{
    static_assert(sizeof(double) == sizeof(uint64_t));
    static constexpr uint64_t powersOfTen[] = { 1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                                10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                                100000000000ull, 1000000000000ull, 10000000000000ull,
                                                100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                                100000000000000000ull };
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const bool negative = (bits >> 63) != 0;
    const int exponentField = (int) ((bits >> 52) & 0x7ff);
    if (exponentField == 0 || exponentField == 0x7ff || places < 0 || places > 17)
        return -1;
    const uint64_t mantissa = (bits & ((uint64_t { 1 } << 52) - 1)) | (uint64_t { 1 } << 52);
    const int exponent = exponentField - 1075; // value = mantissa * 2^exponent

    uint64_t whole = 0, fraction = 0; // fraction: the places digits after the point
    if (exponent >= 0)
    {
        if (exponent > 10) // whole stays below 2^63
            return -1;
        whole = mantissa << exponent;
    }
    else
    {
        const int shift = -exponent;
        if (shift > 70) // mantissa bits * 10^17 stay below 2^128
            return -1;
        using u128 = unsigned __int128;
        const uint64_t scale = powersOfTen[places];
        const u128 one = (u128) 1 << shift;
        whole = shift >= 64 ? 0 : mantissa >> shift;
        const u128 scaled = ((u128) mantissa & (one - 1)) * scale;
        fraction = (uint64_t) (scaled >> shift);
        const u128 rest = scaled & (one - 1), half = one >> 1;
        const bool lastDigitOdd = ((places > 0 ? fraction : whole) & 1) != 0;
        if (rest > half || (rest == half && lastDigitOdd))
        {
            if (++fraction == scale)
            {
                fraction = 0;
                ++whole;
            }
        }
    }

    char* p = buffer;
    if (negative && (whole != 0 || fraction != 0))
        *p++ = '-';
    p = std::to_chars(p, p + 24, whole).ptr;
    *p++ = '.';
    if (fraction == 0)
    {
        *p++ = '0';
        return (int) (p - buffer);
    }
    int digits = places;
    while (fraction % 10 == 0)
    {
        fraction /= 10;
        --digits;
    }
    for (int i = digits; --i >= 0;)
    {
        p[i] = (char) ('0' + fraction % 10);
        fraction /= 10;
    }
    return (int) (p + digits - buffer);
}
}

int formatDoubleInto(char* buffer, double value, int maximumDecimalPlaces)
{
    static constexpr char null[] = "null";
    if (!std::isfinite(value))
    {
        std::memcpy(buffer, null, 4);
        return 4;
    }

    // The fixed form is the exact value rounded to the places, as printf's "%.*f" writes it; a
    // longer result than the buffer allows is written as null.
    const int places = juce::jmin(maximumDecimalPlaces, 17);
    if (places >= 0)
        if (const int length = formatFixedExactly(buffer, value, places); length >= 0)
            return length;

    char* const end = buffer + kNumberBufferSize - 5;
    const auto result = places < 0 ? std::to_chars(buffer, end, value)
                                   : std::to_chars(buffer, end, value, std::chars_format::fixed, places);
    if (result.ec != std::errc())
    {
        std::memcpy(buffer, null, 4);
        return 4;
    }
    int length = (int) (result.ptr - buffer);

    if (maximumDecimalPlaces >= 0 && std::memchr(buffer, '.', (size_t) length) != nullptr)
    {
        while (length > 0 && buffer[length - 1] == '0')
            --length;
        if (buffer[length - 1] == '.')
            --length;
    }

    if (length == 2 && buffer[0] == '-' && buffer[1] == '0')
    {
        buffer[0] = '0';
        length = 1;
    }

    // stays a double when read back
    bool hasPointOrExponent = false;
    for (int i = 0; i < length && !hasPointOrExponent; ++i)
        hasPointOrExponent = buffer[i] == '.' || buffer[i] == 'e' || buffer[i] == 'E';
    if (!hasPointOrExponent)
    {
        buffer[length++] = '.';
        buffer[length++] = '0';
    }
    return length;
}

namespace
{
/** Bytes written as they are: printable ASCII other than the quote and the backslash. */
struct PlainBytes
{
    bool table[256] {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x80; ++c)
            table[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes plainBytes;

inline bool isPlain(unsigned char c)
{
    return plainBytes.table[c];
}
}

void appendQuoted(Buffer& out, juce::CharPointer_UTF8 p)
{
    out.push_back('"');
    while (!p.isEmpty())
    {
        const char* const runStart = p.getAddress();
        const char* runEnd = runStart;
        while (isPlain((unsigned char) *runEnd))
            ++runEnd;
        if (runEnd != runStart)
        {
            out.append(runStart, (size_t) (runEnd - runStart));
            p = juce::CharPointer_UTF8(runEnd);
            continue;
        }

        // One character to escape or to copy as UTF-8: decoded and encoded again, so that
        // malformed bytes come out as the decoder reads them.
        const juce::juce_wchar c = p.getAndAdvance();
        switch (c)
        {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                if (c < 0x20)
                {
                    out.append("\\u");
                    const auto hex = juce::String::toHexString((int) c).paddedLeft('0', 4);
                    out.append(hex.toRawUTF8(), hex.getNumBytesAsUTF8());
                }
                else
                {
                    char encoded[8];
                    juce::CharPointer_UTF8 w(encoded);
                    w.write(c);
                    out.append(encoded, (size_t) (w.getAddress() - encoded));
                }
                break;
        }
    }
    out.push_back('"');
}

namespace
{
struct Writer
{
    bool oneLine;
    int places;
    Buffer& out;

    void spaces(int n)
    {
        out.appendRepeated(' ', (size_t) n);
    }

    void write(const juce::var& v, int indent)
    {
        // The kinds are exclusive: the ones in every change record come first. Void, undefined,
        // methods, binary data and objects other than DynamicObjects are written as null.
        if (v.isString())
            appendQuoted(out, v.toString().getCharPointer());
        else if (v.isDouble())
        {
            char buffer[kNumberBufferSize];
            out.append(buffer, (size_t) formatDoubleInto(buffer, (double) v, places));
        }
        else if (v.isInt())
            appendInteger(out, (int) v);
        else if (v.isObject()) // arrays too
        {
            if (auto* array = v.getArray())
                writeArray(*array, indent);
            else if (auto* object = v.getDynamicObject())
                writeObject(*object, indent);
            else
                out.append("null");
        }
        else if (v.isBool())
        {
            if ((bool) v)
                out.append("true");
            else
                out.append("false");
        }
        else if (v.isInt64())
            appendInteger(out, (juce::int64) v);
        else
            out.append("null");
    }

    void separator(bool last)
    {
        if (!last)
        {
            if (oneLine)
                out.append(", ");
            else
                out.append(",\n");
        }
        else if (!oneLine)
            out.push_back('\n');
    }

    void writeArray(const juce::Array<juce::var>& array, int indent)
    {
        if (array.isEmpty())
        {
            out.append("[]");
            return;
        }
        out.push_back('[');
        if (!oneLine)
            out.push_back('\n');
        const int n = array.size();
        for (int i = 0; i < n; ++i)
        {
            if (!oneLine)
                spaces(indent + 2);
            write(array.getReference(i), indent + 2);
            separator(i == n - 1);
        }
        if (!oneLine)
            spaces(indent);
        out.push_back(']');
    }

    void writeObject(juce::DynamicObject& object, int indent)
    {
        auto& props = object.getProperties();
        if (props.isEmpty())
        {
            out.append("{}");
            return;
        }
        out.push_back('{');
        if (!oneLine)
            out.push_back('\n');
        const int n = props.size();
        int i = 0;
        for (const auto& member : props)
        {
            if (!oneLine)
                spaces(indent + 2);
            appendQuoted(out, member.name.getCharPointer());
            out.append(": ");
            write(member.value, indent + 2);
            separator(++i == n);
        }
        if (!oneLine)
            spaces(indent);
        out.push_back('}');
    }
};
}

void appendValue(Buffer& out, const juce::var& value, int indent, bool allOnOneLine, int maximumDecimalPlaces)
{
    Writer w { allOnOneLine, maximumDecimalPlaces, out };
    w.write(value, indent);
}
} // namespace jsontext
