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
    in time linear in the text, and nesting deeper than kMaxElementDepth (or more attributes or
    names than kMaxAttributes and kMaxNames) refuses the text. Processing instructions, comments
    and the document type are left out.

    Reentrant. */
class CXmlText
{
public:
    CXmlText() = delete;

    /** Elements open at once that a text may hold: far more than any the console or a GDTF file
        writes, and far inside every stack that reads, copies or deletes the tree. */
    static constexpr int kMaxElementDepth = 256;
    /** Attributes of one element: JUCE looks through those it has for each one it adds. */
    static constexpr int kMaxAttributes = 256;
    /** Different element and attribute names in one text: JUCE keeps every name in one sorted
        pool, into which each new one is inserted. A GDTF description uses a few hundred. */
    static constexpr int kMaxNames = 4096;

    /** What parse() does with a document type declaration. Either way nothing it declares is
        used: no entity is expanded and no file it names is read. */
    enum eDocumentType
    {
        eDocumentTypeIgnored,
        /** For texts the console wrote itself, which never declare one. */
        eDocumentTypeRefused
    };

    /** The document element of text with everything inside it; null when the text is no XML or
        goes past a bound, with the reason in `error` when one is given. Elements and attributes
        whose names JUCE cannot hold are left out with what they contain. */
    static std::unique_ptr<juce::XmlElement> parse(const juce::String& text, juce::String* error = nullptr,
                                                   eDocumentType documentType = eDocumentTypeIgnored);
    /** The same for UTF-8 bytes. */
    static std::unique_ptr<juce::XmlElement> parse(const char* utf8, size_t size, juce::String* error = nullptr,
                                                   eDocumentType documentType = eDocumentTypeIgnored);

    /** The text as JUCE's own reader may take it: written back from the tree parse() makes, so it
        nests within the bound and holds no processing instruction; empty when parse() refuses
        the text. For JUCE calls that only take text (a table header's restoreFromString). */
    static juce::String bounded(const juce::String& text);
};
