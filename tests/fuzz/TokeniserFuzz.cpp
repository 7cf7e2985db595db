// libFuzzer target: any text through the code editor's script tokeniser. Every token moves
// forward, and the end is reached.
#include "output/CJSTokeniser.h"
#include "core/CUtil.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::CodeDocument document;
    document.replaceAllContent(CUtil::textFromBytes(data, size));
    CJSTokeniser tokeniser;
    juce::CodeDocument::Iterator source(document);
    const int length = document.getNumCharacters();
    // The iterator knows it is at the end only after a read there, and broken UTF-8 can end the
    // text before the character count says: both are asked.
    for (int tokens = 0; source.getPosition() < length && !source.isEOF(); ++tokens)
    {
        const int before = source.getPosition();
        const int type = tokeniser.readNextToken(source);
        if (type < CJSTokeniser::tokenType_error || type > CJSTokeniser::tokenType_punctuation)
        {
            fprintf(stderr, "token type %d\n", type);
            abort();
        }
        if (source.getPosition() <= before && !source.isEOF())
        {
            // No progress before the end: an editor would hang here.
            fprintf(stderr, "no progress at %d of %d (token type %d, next character %d)\n", before, length, type,
                    (int) source.peekNextChar());
            abort();
        }
        if (tokens > length)
        {
            fprintf(stderr, "more tokens than characters\n");
            abort();
        }
    }
    return 0;
}
