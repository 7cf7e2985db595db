#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The one way XML text from outside (a project's audio setup and table headers, a GDTF
    description) becomes a juce::XmlElement tree.

    JUCE's own reader must not see such text: it descends once per nesting level, so a file of a
    few tens of thousands of nested elements runs the message thread's stack out, and it loops
    forever on a processing instruction followed by text inside an element. Here the text is
    parsed by pugixml, which runs in time linear in the text, without recursion, and expands no
    entities declared in the document; the tree is then copied into JUCE's form without recursion,
    and nesting deeper than kMaxElementDepth refuses the text. Processing instructions, comments
    and the document type are left out.

    Reentrant. */
class CXmlText
{
public:
    CXmlText() = delete;

    /** Elements open at once that a text may hold: far more than any the console or a GDTF file
        writes, and far inside every stack that reads, copies or deletes the tree. */
    static constexpr int kMaxElementDepth = 256;

    /** The document element of text with everything inside it; null when the text is no XML or
        nests too deeply, with the reason in `error` when one is given. Elements and attributes
        whose names JUCE cannot hold are left out with what they contain. */
    static std::unique_ptr<juce::XmlElement> parse(const juce::String& text, juce::String* error = nullptr);
    /** The same for UTF-8 bytes. */
    static std::unique_ptr<juce::XmlElement> parse(const char* utf8, size_t size, juce::String* error = nullptr);

    /** The text as JUCE's own reader may take it: written back from the tree parse() makes, so it
        nests within the bound and holds no processing instruction; empty when parse() refuses
        the text. For JUCE calls that only take text (a table header's restoreFromString). */
    static juce::String bounded(const juce::String& text);
};
