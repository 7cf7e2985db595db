/*
 * Runs short scripts through the tokeniser and compares the outcome with token lists written out
 * by hand. One helper reduces a script to a single string of typed tokens, so the table of cases
 * and the keyword lists can be checked by plain string comparison. The type numbers tie everything
 * together: they index the name array here, the default colour scheme and the colour lookup of the
 * code editor. The last tests leave the helper aside and check the keyword lookup, the scheme and
 * an editor painted into an image.
 */
#include "output/CJSTokeniser.h"

#include <gtest/gtest.h>

namespace
{
// Indexed by the number readNextToken returns, so the order has to follow the token type values.
// Swapping two entries would mislabel tokens in every expectation that contains them.
const char* const kTypeNames[] = { "Error", "Comment", "Keyword", "Operator", "Identifier",
                                   "Integer", "Float", "String", "Bracket", "Punctuation" };

/** Tokenises text as the code editor does and writes each token as Type[text], blank separated. */
juce::String describeTokens(const juce::String& text)
{
    // Document, iterator and tokeniser are new on each call, so no text or position carries over
    // from one case to the next.
    juce::CodeDocument document;
    document.replaceAllContent(text);
    juce::CodeDocument::Iterator source(document);
    CJSTokeniser tokeniser;
    juce::StringArray tokens;

    for (;;)
    {
        // Blanks are skipped before the start is noted, so they never open a token. Trailing
        // blanks are used up here too, which leaves the next read at the end of the text.
        source.skipWhitespace();
        const int start = source.getPosition();
        const int type = tokeniser.readNextToken(source);
        const int end = source.getPosition();

        // A read that consumes nothing ends the loop. At the end of the text that is expected and
        // comes with the error type; anywhere else it would repeat forever, so it is reported and
        // the loop still stops. EXPECT is used because ASSERT needs a function returning void.
        if (end == start)
        {
            EXPECT_TRUE(source.isEOF()) << "no progress at " << start;
            EXPECT_EQ(type, CJSTokeniser::tokenType_error);
            break;
        }

        // The end is exclusive. For "x-1" the reads cover 0 to 1 and 1 to 3, giving "x" and "-1".
        const auto tokenText = text.substring(start, end);
        // A type outside 0 to 9 is written as "?" instead of reading past the name array, and the
        // comparison then shows it.
        tokens.add(juce::String(type >= 0 && type < 10 ? kTypeNames[type] : "?") + "[" + tokenText + "]");
    }

    return tokens.joinIntoString(" ");
}

struct TokenCase
{
    const char* name;
    const char* text;
    // In the form describeTokens produces, with one blank between tokens; an empty string means no
    // tokens at all.
    const char* expected;
};

// Rows are independent and may stand in any order. A token's text is taken exactly as consumed: a
// line comment includes its line break, while an unterminated string or block comment swallows
// later lines too. In "1abc" only the digit becomes an error, and reading resumes at "a" to give a
// whole identifier.
const TokenCase kTokenCases[] = {
    {"script object call", "dmx.setMasterDimmer(1)",
     "Keyword[dmx] Punctuation[.] Identifier[setMasterDimmer] Bracket[(] Integer[1] Bracket[)]"},
    {"statement", "var level = dmx.getMasterDimmer() * 0.5;",
     "Keyword[var] Identifier[level] Operator[=] Keyword[dmx] Punctuation[.] Identifier[getMasterDimmer] "
     "Bracket[(] Bracket[)] Operator[*] Float[0.5] Punctuation[;]"},

    // Operators are taken whole, longest form first.
    {"unsigned shift with assignment", "a>>>=b", "Identifier[a] Operator[>>>=] Identifier[b]"},
    {"strict inequality", "x!==y", "Identifier[x] Operator[!==] Identifier[y]"},
    {"strict equality", "x===y", "Identifier[x] Operator[===] Identifier[y]"},
    {"comparisons", "a<=b != c << 2",
     "Identifier[a] Operator[<=] Identifier[b] Operator[!=] Identifier[c] Operator[<<] Integer[2]"},
    {"logical and bitwise", "a&&b || c ^= d & e |= f",
     "Identifier[a] Operator[&&] Identifier[b] Operator[||] Identifier[c] Operator[^=] Identifier[d] "
     "Operator[&] Identifier[e] Operator[|=] Identifier[f]"},
    {"increments", "i++; j--; k += 2; m -= 3",
     "Identifier[i] Operator[++] Punctuation[;] Identifier[j] Operator[--] Punctuation[;] "
     "Identifier[k] Operator[+=] Integer[2] Punctuation[;] Identifier[m] Operator[-=] Integer[3]"},
    {"arithmetic", "a % b *= c", "Identifier[a] Operator[%] Identifier[b] Operator[*=] Identifier[c]"},
    {"conditional", "a ? ~b : c",
     "Identifier[a] Operator[?] Operator[~] Identifier[b] Punctuation[:] Identifier[c]"},
    {"division", "a / b /= c", "Identifier[a] Operator[/] Identifier[b] Operator[/=] Identifier[c]"},

    // A minus sign touching a number belongs to it.
    {"minus without blanks", "x-1", "Identifier[x] Integer[-1]"},
    {"minus with blanks", "x - 1", "Identifier[x] Operator[-] Integer[1]"},
    {"negative float", "f(-0.25)", "Identifier[f] Bracket[(] Float[-0.25] Bracket[)]"},

    {"decimal", "255", "Integer[255]"},
    {"hexadecimal", "0xFF 0x1a", "Integer[0xFF] Integer[0x1a]"},
    {"octal", "017", "Integer[017]"},
    {"leading zero but not octal", "09", "Integer[09]"},
    {"floats", "1.5 .5 1e3 2.5e-3 3.", "Float[1.5] Float[.5] Float[1e3] Float[2.5e-3] Float[3.]"},
    {"digit glued to a word", "1abc", "Error[1] Identifier[abc]"},
    {"point alone", "a.b", "Identifier[a] Punctuation[.] Identifier[b]"},

    {"double quoted", "\"Go\" + x", "String[\"Go\"] Operator[+] Identifier[x]"},
    {"single quoted with other quote inside", "'say \"hi\"'", "String['say \"hi\"']"},
    {"escaped quote", "\"a\\\"b\" c", "String[\"a\\\"b\"] Identifier[c]"},
    {"escaped backslash ends the string", "'a\\\\' b", "String['a\\\\'] Identifier[b]"},
    {"unterminated string runs to the end", "\"open\nx = 1", "String[\"open\nx = 1]"},

    {"line comment", "x // fade\ny", "Identifier[x] Comment[// fade\n] Identifier[y]"},
    {"block comment", "a /* b * / c */ d", "Identifier[a] Comment[/* b * / c */] Identifier[d]"},
    {"shortest block comment", "/**/x", "Comment[/**/] Identifier[x]"},
    {"unterminated block comment", "a /* rest\nof text", "Identifier[a] Comment[/* rest\nof text]"},

    {"brackets", "([{}])", "Bracket[(] Bracket[[] Bracket[{] Bracket[}] Bracket[]] Bracket[)]"},
    {"punctuation", "a, b; c: d",
     "Identifier[a] Punctuation[,] Identifier[b] Punctuation[;] Identifier[c] Punctuation[:] Identifier[d]"},

    {"dollar and underscore words", "$el _x a$b_1",
     "Identifier[$el] Identifier[_x] Identifier[a$b_1]"},
    {"words the interpreter lacks are identifiers", "let const undefined switch",
     "Identifier[let] Identifier[const] Identifier[undefined] Identifier[switch]"},
    {"function keyword", "function midiNoteOn(note)",
     "Keyword[function] Identifier[midiNoteOn] Bracket[(] Identifier[note] Bracket[)]"},
    {"keyword prefix is not a keyword", "dmxx iff format",
     "Identifier[dmxx] Identifier[iff] Identifier[format]"},
    {"one letter", "x", "Identifier[x]"},
    {"long run", "continuefunctionx", "Identifier[continuefunctionx]"},

    {"number sign", "#", "Error[#]"},
    {"other characters", "@ ` \\", "Error[@] Error[`] Error[\\]"},
    {"empty text", "", ""},
    {"white space only", " \t\r\n ", ""},
};
} // namespace

TEST(CJSTokeniser, SplitsScriptsIntoTypedTokens)
{
    for (const auto& c : kTokenCases)
    {
        // EXPECT carries on after a mismatch, so the trace tells which row each failure belongs
        // to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeTokens(juce::String::fromUTF8(c.text)), juce::String::fromUTF8(c.expected));
    }
}

TEST(CJSTokeniser, KeywordsAreTheCommonOnesAndTheScriptObject)
{
    // Grouped by length, from two letters to eight; no keyword here has seven.
    const char* const keywords[] = { "if", "do", "for", "new", "var", "dmx", "else", "null", "true",
                                     "this", "break", "false", "while", "return", "typeof",
                                     "continue", "function" };
    for (const char* word : keywords)
    {
        SCOPED_TRACE(word);
        // The whole word has to come back as one token, so a match on just its beginning would
        // fail.
        EXPECT_EQ(describeTokens(word), juce::String("Keyword[") + word + "]");
    }

    // Some JavaScript words stay identifiers: the console's interpreter does not know them.
    const char* const notKeywords[] = { "in", "try", "case", "void", "catch", "throw", "delete",
                                        "switch", "default", "instanceof", "ui", "midi", "Math" };
    // Most of these share a length with real keywords, so length alone cannot decide. "default"
    // and "instanceof" have lengths that no keyword has. Of the script object names, "dmx" is a
    // keyword but "ui" and "midi" are not.
    for (const char* word : notKeywords)
    {
        SCOPED_TRACE(word);
        EXPECT_EQ(describeTokens(word), juce::String("Identifier[") + word + "]");
    }
}

TEST(CJSTokeniser, KeywordTestLooksOnlyAtTheGivenLength)
{
    const juce::String word("function");
    EXPECT_TRUE(JsTokeniserFunctions::isReservedKeyword(word.getCharPointer(), 8));
    // The temporary string lives until the full expression ends, so its character pointer stays
    // valid during the call.
    EXPECT_FALSE(JsTokeniserFunctions::isReservedKeyword(juce::String("x").getCharPointer(), 1));
    // The length 17 is deliberately greater than the two characters present. It exceeds the
    // longest keyword, which has eight, so the answer has to be false whatever the text says.
    EXPECT_FALSE(JsTokeniserFunctions::isReservedKeyword(juce::String("if").getCharPointer(), 17));
}

// The editor picks a colour by using the token type as an index into this scheme, so position
// matters as much as name and colour.
TEST(CJSTokeniser, DefaultColourSchemeHasTheTenTypesInOrder)
{
    struct Entry { const char* name; juce::Colour colour; };
    const Entry expected[] = {
        { "Error", juce::Colours::red },
        { "Comment", juce::Colours::grey },
        { "Keyword", juce::Colours::skyblue },
        { "Operator", juce::Colours::white },
        { "Identifier", juce::Colours::white },
        { "Integer", juce::Colours::lightseagreen },
        { "Float", juce::Colours::lightseagreen },
        { "String", juce::Colours::orange },
        { "Bracket", juce::Colours::white },
        { "Punctuation", juce::Colours::white },
    };

    CJSTokeniser tokeniser;
    const auto scheme = tokeniser.getDefaultColourScheme();
    // ASSERT stops here on a wrong count, before the loop compares entries that do not exist.
    ASSERT_EQ(scheme.types.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(scheme.types[i].name, expected[i].name);
        EXPECT_EQ(scheme.types[i].colour, expected[i].colour);
    }
}

TEST(CJSTokeniser, ColoursTheCodeEditor)
{
    juce::CodeDocument document;
    // Two lines holding a keyword, a comment and a string, the three types whose colours are
    // checked below.
    document.replaceAllContent("dmx.go(1); // cue\nvar s = \"x\";");
    CJSTokeniser tokeniser;
    // The editor keeps referring to the document and the tokeniser, so both are declared first and
    // destroyed after it.
    juce::CodeEditorComponent editor(document, &tokeniser);

    EXPECT_EQ(editor.getColourForTokenType(CJSTokeniser::tokenType_keyword), juce::Colours::skyblue);
    EXPECT_EQ(editor.getColourForTokenType(CJSTokeniser::tokenType_string), juce::Colours::orange);
    EXPECT_EQ(editor.getColourForTokenType(CJSTokeniser::tokenType_comment), juce::Colours::grey);

    // Painting runs the tokeniser over every visible line.
    editor.setSize(400, 100);
    // Same size as the editor, and cleared to transparent at the start.
    juce::Image image(juce::Image::ARGB, 400, 100, true);
    juce::Graphics g(image);
    // Draws straight into the image, so no window is needed. The pixels are not compared; the test
    // requires that painting both lines completes.
    editor.paintEntireComponent(g, false);
}
