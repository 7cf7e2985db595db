/*
 * Gives a code editor its scroll bar width, font and four colours, all set on that one component,
 * and keeps no reference to it.
 */
#include "settings/CCodeEditorStyle.h"

void CCodeEditorStyle::apply(juce::CodeEditorComponent& editor)
{
    editor.setScrollbarThickness(kScrollbarThickness);
    editor.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), kFontHeight, juce::Font::plain)
                       .withTypefaceStyle("Regular"));
    // Colours set on the component itself take precedence over those of its look and feel.
    editor.setColour(juce::CodeEditorComponent::backgroundColourId, juce::Colour(kBackground));
    editor.setColour(juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour(kLineNumberBackground));
    editor.setColour(juce::CodeEditorComponent::defaultTextColourId, juce::Colour(kDefaultText));
    editor.setColour(juce::CodeEditorComponent::lineNumberTextId, juce::Colour(kLineNumberText));
}
