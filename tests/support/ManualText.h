#pragma once

#include <juce_core/juce_core.h>

/** The manual under docs/, as tests read it to keep it in step with the code. */
namespace manual
{
inline juce::File file(const juce::String& path)
{
    return juce::File(KELVADMX_DOCS_DIR).getChildFile(path);
}

/** The bodies of the fenced code blocks of one language ("json", "javascript") in Markdown text,
    in order. */
inline juce::StringArray codeBlocks(const juce::String& markdown, const juce::String& language)
{
    juce::StringArray blocks;
    const juce::String fence = "```" + language + "\n";
    for (int start = markdown.indexOf(fence); start >= 0; start = markdown.indexOf(start + 1, fence))
    {
        const int body = start + fence.length();
        const int end = markdown.indexOf(body, "```");
        if (end < 0)
            break;
        blocks.add(markdown.substring(body, end));
    }
    return blocks;
}
}
