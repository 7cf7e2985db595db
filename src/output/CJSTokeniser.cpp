/*
 * Cuts JavaScript into coloured tokens, one per call. readNextToken skips white space, peeks at
 * the next character and lets it choose the branch; helpers then consume numbers, words, strings
 * and comments directly from the caller's iterator, whose position is the only state carried from
 * call to call. Except at the end of the text, each call consumes at least one character, which
 * keeps a caller's loop moving. The returned type is also an index into the colour scheme, so the
 * colour table has to follow the order of TokenType.
 */
#include "output/CJSTokeniser.h"

#include <array>

using juce::juce_wchar;
using Iterator = juce::CodeDocument::Iterator;

namespace
{
using Cpp = juce::CppTokeniserFunctions;

// Longer runs are never keywords; the buffer holds that many characters and a little more.
constexpr int kMaxKeywordLength = 16;
// Has to stay at least kMaxKeywordLength, so that a word short enough to be a keyword is held
// whole.
constexpr int kKeptIdentifierLength = 20;

bool isIdentifierStart(juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter(c) || c == '_' || c == '$';
}

bool isIdentifierBody(juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '$';
}

void skipIfNextCharIs(Iterator& source, juce_wchar c) noexcept
{
    if (source.peekNextChar() == c)
        source.skip();
}

/** Tries the number literals in turn on copies of the iterator; the first that matches is
    consumed. Returns tokenType_error (consuming nothing) when none does. */
int parseNumber(Iterator& source)
{
    const Iterator original(source);

    // Floats go first: the decimal reader would accept the 1 of 1.5 and leave .5 behind as a
    // second token.
    if (Cpp::parseFloatLiteral(source))
        return CJSTokeniser::tokenType_float;
    // A reader that fails may already have moved the iterator, so the start is restored before the
    // next try.
    source = original;

    if (Cpp::parseHexLiteral(source))
        return CJSTokeniser::tokenType_integer;
    source = original;

    if (Cpp::parseOctalLiteral(source))
        return CJSTokeniser::tokenType_integer;
    source = original;

    if (Cpp::parseDecimalLiteral(source))
        return CJSTokeniser::tokenType_integer;
    source = original;

    return CJSTokeniser::tokenType_error;
}

// Consumes the whole run of identifier characters but keeps only its first 20 for the keyword
// test. A 30-letter word is thus read to its end, counted as 30 and returned as an identifier
// without a lookup.
int parseIdentifier(Iterator& source) noexcept
{
    int tokenLength = 0;
    // In UTF-8 a character takes up to four bytes: 20 characters fill at most 80, which leaves
    // room for the terminator.
    juce::String::CharPointerType::CharType kept[4 * kKeptIdentifierLength + 4] = {};
    juce::String::CharPointerType writer(kept);

    while (isIdentifierBody(source.peekNextChar()))
    {
        const auto c = source.nextChar();

        if (tokenLength < kKeptIdentifierLength)
            writer.write(c);

        ++tokenLength;
    }

    if (tokenLength > 1 && tokenLength <= kMaxKeywordLength)
    {
        writer.writeNull();

        if (JsTokeniserFunctions::isReservedKeyword(juce::String::CharPointerType(kept), tokenLength))
            return CJSTokeniser::tokenType_keyword;
    }

    return CJSTokeniser::tokenType_identifier;
}

/** Consumes a quoted string up to its closing quote; a backslash escapes the character after it.
    An unterminated string runs to the end of the text. */
void skipQuotedString(Iterator& source) noexcept
{
    // The opening quote decides which character closes the string, so a double quote inside single
    // quotes is ordinary text.
    const auto quote = source.nextChar();

    for (;;)
    {
        const auto c = source.nextChar();

        // nextChar gives 0 at the end of the text; without that test an unterminated string would
        // loop forever.
        if (c == quote || c == 0)
            break;

        if (c == '\\')
            source.skip();
    }
}

/** Consumes a block comment whose opening has been read, up to and including the closing
    star-slash, or to the end of the text. */
void skipBlockComment(Iterator& source) noexcept
{
    // The star of the opening was consumed by the caller and must not count: slash, star, slash
    // opens a comment without closing it.
    bool lastWasStar = false;

    for (;;)
    {
        const auto c = source.nextChar();

        if (c == 0 || (c == '/' && lastWasStar))
            break;

        lastWasStar = (c == '*');
    }
}

struct TokenTypeEntry
{
    const char* name;
    juce::Colour colour;
};

// Entry n belongs to the TokenType of value n, so a new type needs its entry at the same position.
const std::array<TokenTypeEntry, 10>& tokenTypeTable()
{
    static const std::array<TokenTypeEntry, 10> table {{
        { "Error",       juce::Colours::red },
        { "Comment",     juce::Colours::grey },
        { "Keyword",     juce::Colours::skyblue },
        { "Operator",    juce::Colours::white },
        { "Identifier",  juce::Colours::white },
        { "Integer",     juce::Colours::lightseagreen },
        { "Float",       juce::Colours::lightseagreen },
        { "String",      juce::Colours::orange },
        { "Bracket",     juce::Colours::white },
        { "Punctuation", juce::Colours::white },
    }};
    return table;
}
} // namespace

bool JsTokeniserFunctions::isReservedKeyword(juce::String::CharPointerType token, int tokenLength) noexcept
{
    static const char* const keywords2Char[] = { "if", "do", nullptr };
    static const char* const keywords3Char[] = { "for", "new", "var", "dmx", nullptr };
    static const char* const keywords4Char[] = { "else", "null", "true", "this", nullptr };
    static const char* const keywords5Char[] = { "break", "false", "while", nullptr };
    static const char* const keywords6Char[] = { "return", "typeof", nullptr };
    static const char* const keywordsOther[] = { "continue", "function", nullptr };

    const char* const* k = nullptr;

    // The length picks the one list worth searching; lengths 7 to 16 share the last, so a 7-letter
    // word is compared there and matches nothing.
    switch (tokenLength)
    {
        case 2: k = keywords2Char; break;
        case 3: k = keywords3Char; break;
        case 4: k = keywords4Char; break;
        case 5: k = keywords5Char; break;
        case 6: k = keywords6Char; break;

        default:
            if (tokenLength < 2 || tokenLength > kMaxKeywordLength)
                return false;

            k = keywordsOther;
            break;
    }

    // compare reads token up to its terminator, not up to tokenLength, so the caller must end the
    // text right after the word.
    for (int i = 0; k[i] != nullptr; ++i)
        if (token.compare(juce::CharPointer_ASCII(k[i])) == 0)
            return true;

    return false;
}

int CJSTokeniser::readNextToken(Iterator& source)
{
    source.skipWhitespace();
    // Peeking leaves the character unread, so each branch has to consume it itself.
    const auto firstChar = source.peekNextChar();

    switch (firstChar)
    {
        case 0:
            return tokenType_error;

        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
        case '.':
        {
            const auto result = parseNumber(source);

            if (result != tokenType_error)
                return result;

            // parseNumber put the iterator back, so one character is consumed here; otherwise the
            // next call would start at the same place. A lone point, as in a.b, ends up here as
            // punctuation.
            source.skip();
            return firstChar == '.' ? tokenType_punctuation : tokenType_error;
        }

        case '-':
        {
            // A minus sign directly followed by a number belongs to that number.
            source.skip();
            // No white space is skipped in between: a-1 yields an identifier and the integer -1,
            // while a - 1 yields an operator before the integer.
            const auto result = parseNumber(source);

            if (result != tokenType_error)
                return result;

            // After a failed parse the iterator stands just behind the minus again, so the second
            // character of -- or -= is still there to take.
            if (source.peekNextChar() == '-' || source.peekNextChar() == '=')
                source.skip();

            return tokenType_operator;
        }

        case '+':
            source.skip();

            if (source.peekNextChar() == '+' || source.peekNextChar() == '=')
                source.skip();

            return tokenType_operator;

        case '!': case '%': case '*': case '=':
            // Up to two more "=" so that === and !== are single tokens.
            source.skip();
            skipIfNextCharIs(source, '=');
            skipIfNextCharIs(source, '=');
            return tokenType_operator;

        case '&': case '^': case '|':
            source.skip();
            // Takes && and &= as well as &&=, each as one token.
            skipIfNextCharIs(source, firstChar);
            skipIfNextCharIs(source, '=');
            return tokenType_operator;

        case '<': case '>':
            // Up to two more of the same so that >>>= is a single token.
            source.skip();
            skipIfNextCharIs(source, firstChar);
            skipIfNextCharIs(source, firstChar);
            skipIfNextCharIs(source, '=');
            return tokenType_operator;

        case '?': case '~':
            source.skip();
            return tokenType_operator;

        case '/':
        {
            source.skip();
            // The second character tells a comment from a division; it is only peeked at, so that
            // in a / b it stays for the next token.
            const auto nextChar = source.peekNextChar();

            if (nextChar == '/')
            {
                source.skipToEndOfLine();
                return tokenType_comment;
            }

            if (nextChar == '*')
            {
                // skipBlockComment expects the star to be consumed already.
                source.skip();
                skipBlockComment(source);
                return tokenType_comment;
            }

            skipIfNextCharIs(source, '=');
            return tokenType_operator;
        }

        case '"': case '\'':
            // The quote is left unread because skipQuotedString takes it as the closing character
            // to look for.
            skipQuotedString(source);
            return tokenType_string;

        case '(': case ')': case '[': case ']': case '{': case '}':
            source.skip();
            return tokenType_bracket;

        case ',': case ':': case ';':
            source.skip();
            return tokenType_punctuation;

        default:
            // A digit never gets this far, having been taken by the number branch, so digits occur
            // in identifiers only after the first character.
            if (isIdentifierStart(firstChar))
                return parseIdentifier(source);

            source.skip();
            return tokenType_error;
    }
}

juce::CodeEditorComponent::ColourScheme CJSTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;

    // set appends a name it does not know yet but overwrites one it does, so names must be unique:
    // a repeated one would shift every later colour down by one type.
    for (const auto& entry : tokenTypeTable())
        scheme.set(entry.name, entry.colour);

    return scheme;
}
