#pragma once

#include "core/CIdentifiedObject.h"
#include "playback/CEffectUnit.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** A named pool effect: one or more effect lines (units), each a waveform for one parameter type
    over its target fixtures. Applying hands every unit to the programmer; updating opens the effect
    editor, which edits the units in place. The units are shared by reference count with the changes
    that run them, so they outlive the effect while a change still holds them.

    Message thread, or the project worker while a project loads; the render thread reads the units
    of running changes through those changes, never through this list. */
class CEffect : public CIdentifiedObject
{
public:
    explicit CEffect(int id = 0);
    ~CEffect() override;

    /** A new default unit for the type, numbered after every unit this effect has had, owned by
        this effect and appended to its lines. */
    CEffectUnit::Ptr createUnit(juce::String targetType);

    /** Appends a unit made elsewhere (a copy of a line) as this effect's next line: it is numbered
        after every unit this effect has had and belongs to this effect, like a created one, so a
        cue recorded from it finds it again by its number. Returns the unit. */
    CEffectUnit::Ptr addUnit(CEffectUnit::Ptr unit);

    /** The unit with that number, or null. */
    CEffectUnit::Ptr getUnit(int unitID) const;

    /** Replaces the lines by the record's units, which keep their stored numbers. Always true. */
    bool load(juce::var data) override;
    /** The effect record: "name", then "units" in order. */
    juce::var save() override;
    /** Opens the effect editor on this effect. */
    void update() override;
    /** Runs every unit through the programmer, in order. */
    void apply() override;

    /** The effect's lines, in order. */
    juce::ReferenceCountedArray<CEffectUnit, juce::CriticalSection> units;
    /** The last number given to a unit; kept at least as high as every unit's number. Not saved. */
    int32_t unitCounter = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CEffect)
    JUCE_DECLARE_NON_COPYABLE(CEffect)
};
