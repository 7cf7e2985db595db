/*
 * Draws a fixture from a stored snapshot of its state and turns mouse input into drags and clicks
 * for the canvas. update reads the values under their lock, stores colour, intensity and the two
 * flags, and asks for a repaint, which paint serves from those fields. A press starts the cell's
 * own drag and tells the delegate, which moves the other selected cells; a press without movement
 * ends as a click. The delegate pointer is used unchecked, so the canvas must outlive its cells.
 */
#include "views/CLayoutFixtureCell.h"

#include "core/CEngine.h"
#include "fixtures/CParameterValue.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kBackground = 0xff1c252c;
constexpr juce::uint32 kBand = 0xff456a8d;
constexpr juce::uint32 kBandLine = 0xff0f1014;
constexpr juce::uint32 kNameText = 0xfff8fafb;
constexpr juce::uint32 kProgrammedText = 0xffff3b30;
constexpr juce::uint32 kSelectedOutline = 0xfff8c84c;
constexpr juce::uint32 kOutline = 0xff0096d8;

// The caller holds the fixture's values lock, so the values cannot be rebuilt under these.
float nominal(const CFixture& fixture, const char* type)
{
    auto* value = fixture.getValue(type).get();
    return value != nullptr ? juce::jlimit(0.0f, 1.0f, value->getNominalValue()) : 0.0f;
}

bool has(const CFixture& fixture, const char* type)
{
    return fixture.getValue(type) != nullptr;
}

// Rounds to the nearest step, so 0.5 gives 127.5 and then 128. The input must lie in 0 to 1, which
// the clamp in nominal provides, to fit the byte.
uint8_t component(float v)
{
    return (uint8_t) std::lround(v * 255.0f);
}

// Takes the first complete colour system in the order hue and saturation, RGB, CMY; a fixture with
// none is white. Hue and saturation are shown at full brightness, since paint applies the output
// intensity as alpha.
juce::Colour colourOf(const CFixture& f)
{
    if (has(f, "color.hue") && has(f, "color.saturation"))
        return juce::Colour::fromHSV(nominal(f, "color.hue"), nominal(f, "color.saturation"), 1.0f, 1.0f);
    if (has(f, "color.red") && has(f, "color.green") && has(f, "color.blue"))
    {
        auto c = juce::Colour(component(nominal(f, "color.red")), component(nominal(f, "color.green")),
                              component(nominal(f, "color.blue")));
        if (has(f, "color.white"))
            c = c.brighter(nominal(f, "color.white"));
        return c;
    }
    // Subtractive mixing: full cyan gives red 0, no cyan gives red 255.
    if (has(f, "color.cyan") && has(f, "color.magenta") && has(f, "color.yellow"))
        return juce::Colour(component(1.0f - nominal(f, "color.cyan")), component(1.0f - nominal(f, "color.magenta")),
                            component(1.0f - nominal(f, "color.yellow")));
    return juce::Colours::white;
}
}

CLayoutFixtureCell::CLayoutFixtureCell(CLayoutFixtureCellDelegate* d, CObjectRef<CFixture> f)
    : delegate(d), fixture(f)
{
    setSize(kSize, kSize);
}

bool CLayoutFixtureCell::update()
{
    // Held for the whole update: an open on the project worker may empty the show meanwhile.
    const auto f = fixture.get();
    if (f == nullptr)
        return false;

    bool nowProgrammed = false;
    float nowIntensity = 0.0f;
    bool intensityFound = false;
    juce::Colour nowColour;
    {
        // The values are read under their lock: a new profile rebuilds them on any thread.
        const juce::ScopedLock sl(f->getValuesLock());
        for (auto* value : f->values)
        {
            nowProgrammed = nowProgrammed || value->isLatestChangeVolatileType();
            const auto& type = value->parameter.type;
            // The first dimmer in list order decides. With neither type the intensity is 0, and
            // paint leaves the upper area at the background colour.
            if (!intensityFound && (type == "dimmer.dimmer" || type == "dimmer.backgrounddimmer"))
            {
                // The render tick writes the output as an atomic: a whole float, never half of one.
                nowIntensity = juce::jlimit(0.0f, 1.0f, value->output.load());
                intensityFound = true;
            }
        }
        nowColour = colourOf(*f);
    }
    const bool nowSelected = CEngine::sharedInstance()->programmer.containSelection(fixture.getID());

    bool changed = nowProgrammed != programmed || nowSelected != selected || nowColour != colour;
    // Compared with the last stored intensity, so a slow fade still shows: from 0.5000, a step to
    // 0.5006 is skipped, but 0.5012 is stored and drawn.
    if (std::abs(nowIntensity - intensity) > 0.001f)
    {
        intensity = nowIntensity;
        changed = true;
    }
    programmed = nowProgrammed;
    selected = nowSelected;
    colour = nowColour;
    if (changed)
        repaint();
    return changed;
}

void CLayoutFixtureCell::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(juce::Colour(kBackground));
    if (const auto f = fixture.get())
    {
        g.setColour(juce::Colour(kBand));
        g.fillRect(0, h - kBandHeight, w, kBandHeight);
        g.setColour(juce::Colour(programmed ? kProgrammedText : kNameText));
        g.setFont(w < kSize ? 10.0f : 12.0f);
        g.drawFittedText(f->getName(), 4, h - kBandHeight, w - 8, kBandHeight, juce::Justification::centred, 2);
        g.setColour(juce::Colour(kBandLine));
        g.drawLine(0.0f, (float) (h - kBandHeight), (float) w, (float) (h - kBandHeight), 2.0f);
        // Intensity is drawn as opacity over the background: 0.5 gives alpha 128, about an even
        // mix of the two.
        g.setColour(colour.withAlpha((uint8_t) std::lround(intensity * 255.0f)));
        g.fillRect(0, 0, w, h - kBandHeight);
    }
    if (selected)
    {
        g.setColour(juce::Colour(kSelectedOutline));
        g.drawRect(getLocalBounds(), 2);
    }
    else
    {
        g.setColour(juce::Colour(kOutline));
        g.drawRect(getLocalBounds(), 1);
    }
}

void CLayoutFixtureCell::beginDragFrom(const juce::MouseEvent& e)
{
    dragger.startDraggingComponent(this, e);
}

void CLayoutFixtureCell::dragFrom(const juce::MouseEvent& e)
{
    dragger.dragComponent(this, e, delegate->getDragLimiter());
}

void CLayoutFixtureCell::mouseDown(const juce::MouseEvent& e)
{
    modsAtMouseDown = e.mods;
    beginDragFrom(e);
    delegate->startDragCell(this, e);
}

void CLayoutFixtureCell::mouseDrag(const juce::MouseEvent& e)
{
    // The cell moves first, because dragCell stores the position it has reached in the layout.
    dragFrom(e);
    delegate->dragCell(this, e);
}

void CLayoutFixtureCell::mouseUp(const juce::MouseEvent& e)
{
    // A drag has already stored its positions through dragCell, so only a still press goes on to
    // count as a click.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    // The click means what the keys held when it began: Shift or Command may be let go first.
    const juce::MouseEvent click(e.source, e.position, modsAtMouseDown.withFlags(e.mods.getRawFlags()), e.pressure,
                                 e.orientation, e.rotation, e.tiltX, e.tiltY, e.eventComponent, e.originalComponent,
                                 e.eventTime, e.mouseDownPosition, e.mouseDownTime, e.getNumberOfClicks(), false);
    // Must stay the last statement: the menu opened by cellClicked can lead to this cell being
    // deleted.
    delegate->cellClicked(this, click);
}
