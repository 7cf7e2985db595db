/*
 * Checks CXmlText from two sides: parse, which returns a tree or null with a reason, and bounded,
 * which returns text for JUCE's own reader or an empty string. One table of documents, several at
 * a limit or just past it, goes through both, and for accepted ones the two trees must match. The
 * other tests pin down what bounded drops and in which order parse links children.
 */
#include "core/CXmlText.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// nested(2) gives <a><a></a></a>: every tag is closed, so depth is the one thing that can get it
// refused.
juce::String nested(int levels)
{
    return juce::String::repeatedString("<a>", levels) + juce::String::repeatedString("</a>", levels);
}
// attributes(2) gives a0="0" a1="1" with a space before each, so it fits straight after a tag
// name. The numbering matters: XML forbids repeating an attribute within an element.
juce::String attributes(int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"" << i << "\"";
    return text;
}

// The elements are siblings, so depth stays constant. The caller's <r> is one name more, which
// takes kMaxNames of them just over the limit.
juce::String differentNames(int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << "<e" << i << "/>";
    return text;
}
} // namespace

TEST(CXmlText, ReadsWhatJuceWritesAndRefusesWhatIsNoXmlOrNestsTooDeeply)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool read;
    };
    const Case cases[] = {
        { "an audio setup as the console saves it",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x &amp; y\"/>\r\n",
          true },
        { "as deep as allowed", nested(CXmlText::kMaxElementDepth), true },
        { "one level deeper", nested(CXmlText::kMaxElementDepth + 1), false },
        { "thirty thousand levels", nested(30000), false },
        { "not closed", "<a><b></a>", false },
        { "as many attributes as allowed", "<a" + attributes(CXmlText::kMaxAttributes) + "/>", true },
        { "an attribute more", "<a" + attributes(CXmlText::kMaxAttributes + 1) + "/>", false },
        { "more names than allowed", "<r>" + differentNames(CXmlText::kMaxNames) + "</r>", false },
        { "no element", "just text", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String error;
        const auto xml = CXmlText::parse(c.text, &error);
        EXPECT_EQ(xml != nullptr, c.read);
        EXPECT_EQ(error.isEmpty(), c.read) << error;
        // What JUCE's own reader may be given: the same tree, or nothing at all.
        const auto bounded = CXmlText::bounded(c.text);
        EXPECT_EQ(bounded.isNotEmpty(), c.read);
        if (c.read)
        {
            // With false, the attributes must also come in the same order.
            EXPECT_TRUE(juce::parseXML(bounded)->isEquivalentTo(xml.get(), false));
        }
    }
    // Picks its row by position, so the audio setup has to stay first in the table.
    EXPECT_EQ(CXmlText::parse(cases[0].text)->getStringAttribute("audioOutputDeviceName"), "x & y");
}

TEST(CXmlText, TextForJucesReaderHoldsNoProcessingInstruction)
{
    // JUCE's reader loops forever on an instruction followed by text inside an element.
    const auto bounded = CXmlText::bounded("<TABLELAYOUT sortedCol=\"2\"><?app x?>text<COLUMN id=\"1\"/></TABLELAYOUT>");
    EXPECT_FALSE(bounded.contains("<?app"));
    const auto xml = juce::parseXML(bounded);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("sortedCol"), 2);
    EXPECT_NE(xml->getChildByName("COLUMN"), nullptr);
    EXPECT_EQ(xml->getAllSubText(), "text");
}

TEST(CXmlText, KeepsTheOrderOfElementsAndTextAndReadsManyElements)
{
    const auto xml = CXmlText::parse("<r>one<a n=\"1\"><b/>two</a><![CDATA[three]]><c/>four</r>");
    ASSERT_NE(xml, nullptr);
    // A std::function, because the lambda calls itself through the captured reference.
    std::function<juce::String(const juce::XmlElement&)> shape = [&](const juce::XmlElement& e) {
        if (e.isTextElement())
            return e.getText();
        // A missing n reads as an empty string, so <a n="1"> shows as a1 and <b/> as b.
        juce::String text = "(" + e.getTagName() + e.getStringAttribute("n");
        for (auto* child : e.getChildIterator())
            text << " " << shape(*child);
        return text + ")";
    };
    EXPECT_EQ(shape(*xml), "(r one (a1 (b) two) three (c) four)");

    // Half a million elements in one: each was added at the end of all those before it.
    const int count = 500000;
    const auto many = CXmlText::parse("<r>" + juce::String::repeatedString("<v n=\"x\"/>", count) + "</r>");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->getNumChildElements(), count);
}
