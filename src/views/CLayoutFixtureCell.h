#pragma once

#include "core/CObjectRef.h"
#include "fixtures/CFixture.h"
#include "views/CLayoutFixtureCellDelegate.h"

/** One fixture on a layout canvas, 50 x 50: its name in the lower band, its current colour at its
    output intensity above. Selected and programmed states show in the outline and the name colour.
    Message thread only. */
class CLayoutFixtureCell : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kSize = 50;
    static constexpr int kBandHeight = 20;

    CLayoutFixtureCell(CLayoutFixtureCellDelegate* delegate, CObjectRef<CFixture> fixture);

    /** Recomputes colour, intensity and the two flags from the fixture; repaints only when one of
        them changed (the intensity by more than 0.001). Returns whether it repainted. */
    bool update();

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    /** Starts or continues a drag of this cell from an event of another cell (the selection moves
        together). */
    void beginDragFrom(const juce::MouseEvent& e);
    void dragFrom(const juce::MouseEvent& e);

    int getFixtureID() const { return fixture.getID(); }
    /** The fixture, held for the caller's use; null once it is gone. */
    juce::ReferenceCountedObjectPtr<CFixture> getFixture() const { return fixture.get(); }

    float intensity = 0.0f;
    juce::Colour colour { 0x00000000 };
    bool programmed = false;
    bool selected = false;

private:
    CLayoutFixtureCellDelegate* delegate;
    const CObjectRef<CFixture> fixture;
    juce::ComponentDragger dragger;
    juce::ModifierKeys modsAtMouseDown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLayoutFixtureCell)
};
