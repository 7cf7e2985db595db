#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The look the script and profile editors of the settings pages share: the platform's monospaced
    typeface at height 16, a 5-pixel scroll bar and the console's dark colours (panel grey text
    area, header-dark line-number gutter, light text, secondary-grey line numbers). Message thread. */
class CCodeEditorStyle
{
public:
    CCodeEditorStyle() = delete;

    static constexpr float kFontHeight = 16.0f;
    static constexpr int kScrollbarThickness = 5;

    static void apply(juce::CodeEditorComponent& editor);
};
