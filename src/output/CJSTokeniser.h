#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The words the script tokeniser colours as keywords: the common JavaScript keywords and the
    console's own script object "dmx". */
struct JsTokeniserFunctions
{
    /** True when the first tokenLength characters of token form a keyword. Words shorter than 2
        or longer than 16 characters never are. */
    static bool isReservedKeyword(juce::String::CharPointerType token, int tokenLength) noexcept;
};

/** Splits JavaScript into tokens for the code editors that show controller profiles and scripts,
    and gives each token type its colour. Stateless; any thread. */
class CJSTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        tokenType_error = 0,
        tokenType_comment,
        tokenType_keyword,
        tokenType_operator,
        tokenType_identifier,
        tokenType_integer,
        tokenType_float,
        tokenType_string,
        tokenType_bracket,
        tokenType_punctuation
    };

    CJSTokeniser() = default;
    ~CJSTokeniser() override = default;

    /** Skips white space, consumes one token and returns its type; at the end of the text it
        consumes nothing and returns tokenType_error. */
    int readNextToken(juce::CodeDocument::Iterator& source) override;

    /** The ten token types in type order, with their names and colours. */
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CJSTokeniser)
};
