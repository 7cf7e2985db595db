#pragma once

#include "core/CIdentifiedObject.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

/** One effect line: a periodic waveform for one parameter type, spread with a phase over a list of
    target fixtures. Shared by reference count between its effect, the value changes that run it and
    their copies in change sets; it also carries the run state that all those changes advance
    together (the first change evaluated in a render moves it).

    Threads: edited on the message thread (effect editor, programmer), loaded on the project worker,
    evaluated on the render thread. The settings the render reads are atomics, written in place;
    `targetFixtures` and `phases` are read and edited under their own locks; `points` and `ratios`
    are guarded together by `curveLock` (replace them with setCurve). The run state belongs to the
    render thread, except that the programmer clears `effectRunning` and `effectDone` to restart a
    one-shot unit; so does the render view (viewForPass). Never take a fixture's values lock while
    holding one of these locks. */
class CEffectUnit : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CEffectUnit>;

    CEffectUnit();
    /** Copies the settings from the targets to the ratios; the copy has unit number 0, no owner
        effect and a stopped run state at position 0, travelling forward. */
    CEffectUnit(const CEffectUnit& other);
    ~CEffectUnit() override;

    /** Reads a unit record. Missing keys read as 0, false or the empty text; the points and ratios
        are replaced only when both are arrays. Always true. */
    bool load(const juce::var& record);
    /** Writes the unit record, every key always present. */
    juce::var save() const;

    /** Replaces the waveform's points and ratios together, so the render never sees half of it. */
    void setCurve(std::vector<juce::Point<float>> newPoints, std::vector<float> newRatios);

    /** The waveform value at position x (0..1), from the points and their bend ratios. A segment of
        zero width gives its start value; a missing, non-positive or non-finite ratio counts as a
        straight segment. Any thread; no allocation. */
    float waveformAt(float x) const;

    /** What a render reads of the unit's settings: the targets, phases and waveform as they were at
        the unit's first use in that render, so that the many changes running the unit read them
        without taking the unit's locks each time. Each list carries a stamp, unique in the process,
        that changes whenever its contents do, so a change can keep what it worked out from them. */
    struct RenderView
    {
        std::vector<int> targets;
        std::vector<float> phases;
        std::vector<juce::Point<float>> points;
        std::vector<float> ratios;
        uint64_t targetsStamp = 0;
        uint64_t phasesStamp = 0;

        /** waveformAt() on the view's points and ratios. */
        float waveformAt(float x) const;
        /** The first position of a fixture in `targets`, or -1; a search in a sorted index. */
        int firstSlotOf(int fixtureID) const;

    private:
        friend class CEffectUnit;
        uint64_t pass = 0;
        /** (fixture ID, position) for every target, sorted. */
        std::vector<std::pair<int, int>> slots;
    };

    /** Render thread: the view for the render pass with that serial (see CParameterValue::RenderPass),
        taken under the unit's locks at the first call of the pass and kept for the rest of it; a
        serial of 0 stands for no pass and takes it afresh. Allocates only when a list has grown. */
    const RenderView& viewForPass(uint64_t pass);

    // Settings -------------------------------------------------------------------------------------
    int unitID = 0;
    juce::Array<int, juce::CriticalSection> targetFixtures;
    juce::String targetType { "dimmer.dimmer" };
    std::atomic<int> sourceType { 0 };
    std::atomic<int> direction { 0 };
    std::atomic<bool> bounce { false };
    std::atomic<float> sourceHighValue { 1.0f };
    std::atomic<float> sourceLowValue { 0.0f };
    std::atomic<float> speed { 30.0f };
    std::atomic<bool> useSpeedMaster { false };
    std::atomic<float> rate { 0.25f };
    std::atomic<bool> oneShot { false };
    std::atomic<bool> relative { false };
    std::atomic<int> group { 0 };
    std::atomic<int> block { 0 };
    std::atomic<bool> symmetric { false };
    juce::Array<float, juce::CriticalSection> phases;
    std::vector<juce::Point<float>> points;
    std::vector<float> ratios;
    /** Guards `points` and `ratios` together. */
    juce::CriticalSection curveLock;
    /** The effect the unit belongs to (null for a standalone unit). */
    juce::WeakReference<CIdentifiedObject> ownerEffect;

    // Run state ------------------------------------------------------------------------------------
    int64_t lastRunTime = 0;
    double position = 0.0;
    std::atomic<bool> effectRunning { false };
    std::atomic<bool> effectDone { false };
    bool travelForward = true;

private:
    /** Render thread, with the run state. */
    RenderView renderView;

    CEffectUnit& operator=(const CEffectUnit&) = delete;
    JUCE_LEAK_DETECTOR(CEffectUnit)
};
