#pragma once

#include "playback/CEffectUnit.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

class CEffect;

/** What the effect editor does to effect lines (units), without a display: reading and writing the
    texts of the target and phase fields, shuffling the targets, the preset source curves, the
    parameter-type menu's item numbers, and adding, removing and duplicating the lines of an effect.

    Every edit goes straight into the unit, which a running change may be evaluating at the same
    moment: single settings are written in place, the target and phase lists and the curve are
    replaced whole under their locks. An edit that changes anything marks the project modified and
    the universes for rendering, so the change is saved and reaches the outputs. Message thread. */
class CEffectLines
{
public:
    CEffectLines() = delete;

    /** Fixture IDs from the text: tokens at every comma and space, each read like atoi; tokens that
        read as 0 are dropped, duplicates and negative numbers kept, in text order. */
    static juce::Array<int> parseFixtures(const juce::String& text);
    /** The IDs as decimal integers joined with ", ". */
    static juce::String formatFixtures(const juce::Array<int>& ids);

    /** Phases from the text: tokens at every "-" and space, empty ones skipped, each read as a
        decimal number (0 when it is none or not finite). */
    static juce::Array<float> parsePhases(const juce::String& text);
    /** The phases joined with "-": whole numbers as integers, others with two decimals. */
    static juce::String formatPhases(const juce::Array<float>& phases);

    /** A source range field's text as a value: the leading number, 0 when there is none, within 0..1. */
    static float parseSourceValue(const juce::String& text);
    /** A source range value as the field shows it, with two decimals. */
    static juce::String formatSourceValue(float value);

    /** The source chooser's item texts, item ID 1 first. */
    static const juce::StringArray& sourceNames();
    /** The preset curve of a source chooser item (2 to 10); false for any other item. */
    static bool presetCurve(int itemID, std::vector<juce::Point<float>>& points, std::vector<float>& ratios);

    /** The type menu's item ID of a parameter type: the type's 31-multiplier hash. */
    static int typeMenuID(const juce::String& type);
    /** The first known parameter type whose menu ID is `itemID`; empty when none. */
    static juce::String typeForMenuID(int itemID);

    // Edits of one unit. Each marks the project modified when it changes the unit. -----------------
    /** Writes a single setting. */
    template <typename T>
    static void set(std::atomic<T>& field, T value)
    {
        if (field.exchange(value) != value)
            edited();
    }
    static void setTargetType(CEffectUnit& unit, const juce::String& type);
    static void setTargetFixtures(CEffectUnit& unit, const juce::Array<int>& ids);
    static void setPhases(CEffectUnit& unit, const juce::Array<float>& phases);
    /** The targets become a copy of the programmer's selection, in selection order. */
    static void takeSelection(CEffectUnit& unit);
    /** Puts the targets into a random order, every order equally likely. */
    template <typename Engine>
    static void shuffleTargets(CEffectUnit& unit, Engine&& random)
    {
        auto ids = targetsOf(unit);
        if (ids.size() < 2)
            return;
        std::shuffle(ids.begin(), ids.end(), random);
        setTargetFixtures(unit, ids);
    }
    static void shuffleTargets(CEffectUnit& unit);
    /** Stores a curve drawn in the curve editor. The unit then runs its curve (source type 0),
        whatever source it was loaded with. */
    static void setCurve(CEffectUnit& unit, std::vector<juce::Point<float>> points, std::vector<float> ratios);
    /** A choice in the source chooser: items 2 to 10 store their preset curve, "Customized" keeps
        the curve; either way the unit runs its curve from now on (source type 0). */
    static void chooseSource(CEffectUnit& unit, int itemID);

    static juce::Array<int> targetsOf(const CEffectUnit& unit);
    static juce::Array<float> phasesOf(const CEffectUnit& unit);

    // Lines of an effect. -------------------------------------------------------------------------
    /** Appends a new dimmer line; returns it. */
    static CEffectUnit::Ptr addLine(CEffect& effect);
    /** Removes the line from the effect (changes running it keep it); false when it is not one of
        the effect's lines. */
    static bool removeLine(CEffect& effect, CEffectUnit& unit);
    /** Appends a copy of the line targeting "generic", numbered as the effect's next line and
        belonging to it; returns the copy. */
    static CEffectUnit::Ptr duplicateLine(CEffect& effect, const CEffectUnit& unit);

    /** Marks the project modified and the universes for rendering. */
    static void edited();
};
