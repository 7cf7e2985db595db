#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The look the settings pages give their code editors (controller profiles, fixture profiles):
    thin scroll bars, the default monospaced face at 16 points and the console's dark colours
    around the tokeniser's own token colours. Message thread. */
class CCodeEditorStyle
{
public:
    CCodeEditorStyle() = delete;

    static constexpr int kScrollbarThickness = 5;
    static constexpr float kFontHeight = 16.0f;
    static constexpr juce::uint32 kBackground = 0xff3c3d40;
    static constexpr juce::uint32 kLineNumberBackground = 0xff1c252c;
    static constexpr juce::uint32 kDefaultText = 0xfff8fafb;
    static constexpr juce::uint32 kLineNumberText = 0xffa9aaac;

    /** Gives the editor the pages' scroll bars, font and colours. */
    static void apply(juce::CodeEditorComponent& editor);
};
