#include "settings/CCodeEditorStyle.h"

#include "app/CLookAndFeel.h"

void CCodeEditorStyle::apply(juce::CodeEditorComponent& editor)
{
    editor.setScrollbarThickness(kScrollbarThickness);
    editor.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), "Regular", kFontHeight));
    editor.setColour(juce::CodeEditorComponent::backgroundColourId, juce::Colour(CLookAndFeel::kPanelBackground));
    editor.setColour(juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour(CLookAndFeel::kWindowBackground));
    editor.setColour(juce::CodeEditorComponent::defaultTextColourId, juce::Colour(CLookAndFeel::kText));
    editor.setColour(juce::CodeEditorComponent::lineNumberTextId, juce::Colour(CLookAndFeel::kSecondaryText));
}
