#include "core/CJSONWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
struct Writer
{
    bool oneLine;
    int places;
    juce::MemoryOutputStream out;

    void spaces(int n)
    {
        for (int i = 0; i < n; ++i)
            out.writeByte(' ');
    }

    void write(const juce::var& v, int indent)
    {
        if (v.isVoid() || v.isUndefined() || v.isMethod() || v.isBinaryData())
            out << "null";
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isInt())
            out << juce::String((int) v);
        else if (v.isInt64())
            out << juce::String((juce::int64) v);
        else if (v.isDouble())
            out << CJSONWriter::formatDouble((double) v, places);
        else if (v.isString())
            out << CJSONWriter::quote(v.toString());
        else if (auto* array = v.getArray())
            writeArray(*array, indent);
        else if (auto* object = v.getDynamicObject())
            writeObject(*object, indent);
        else
            out << "null";
    }

    void writeArray(const juce::Array<juce::var>& array, int indent)
    {
        if (array.isEmpty())
        {
            out << "[]";
            return;
        }
        out << '[';
        if (!oneLine)
            out << '\n';
        for (int i = 0; i < array.size(); ++i)
        {
            if (!oneLine)
                spaces(indent + 2);
            write(array.getReference(i), indent + 2);
            if (i < array.size() - 1)
                out << (oneLine ? ", " : ",\n");
            else if (!oneLine)
                out << '\n';
        }
        if (!oneLine)
            spaces(indent);
        out << ']';
    }

    void writeObject(juce::DynamicObject& object, int indent)
    {
        auto& props = object.getProperties();
        if (props.isEmpty())
        {
            out << "{}";
            return;
        }
        out << '{';
        if (!oneLine)
            out << '\n';
        for (int i = 0; i < props.size(); ++i)
        {
            if (!oneLine)
                spaces(indent + 2);
            out << CJSONWriter::quote(props.getName(i).toString()) << ": ";
            write(props.getValueAt(i), indent + 2);
            if (i < props.size() - 1)
                out << (oneLine ? ", " : ",\n");
            else if (!oneLine)
                out << '\n';
        }
        if (!oneLine)
            spaces(indent);
        out << '}';
    }
};
}

juce::String CJSONWriter::toString(const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    Writer w { allOnOneLine, maximumDecimalPlaces, {} };
    w.write(value, 0);
    return w.out.toUTF8();
}

juce::String CJSONWriter::formatDouble(double value, int maximumDecimalPlaces)
{
    if (!std::isfinite(value))
        return "null";

    char buffer[400];
    int length = 0;
    if (maximumDecimalPlaces < 0)
    {
        auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 4, value);
        length = (int) (result.ptr - buffer);
    }
    else
    {
        length = std::snprintf(buffer, sizeof(buffer) - 4, "%.*f", juce::jmin(maximumDecimalPlaces, 17), value);
        if (length < 0 || length >= (int) sizeof(buffer) - 4)
            return "null";
        if (std::memchr(buffer, '.', (size_t) length) != nullptr)
        {
            while (length > 0 && buffer[length - 1] == '0')
                --length;
            if (buffer[length - 1] == '.')
                --length;
        }
    }
    buffer[length] = 0;

    juce::String text(buffer);
    if (text == "-0")
        text = "0";
    if (!text.containsAnyOf(".eE") && !text.containsIgnoreCase("inf") && !text.containsIgnoreCase("nan"))
        text << ".0";
    return text;
}

juce::String CJSONWriter::quote(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out << '"';
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString((int) c).paddedLeft('0', 4);
                else
                    out << juce::String::charToString(c);
                break;
        }
    }
    out << '"';
    return out.toUTF8();
}
