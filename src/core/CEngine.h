#pragma once

#include "core/CChangeBroadcaster.h"
#include "core/COwnedMap.h"
#include "fixtures/CFixture.h"
#include "fixtures/CProfile.h"

#include <juce_events/juce_events.h>

#include <atomic>

/** The root of the show: one per process, reached through sharedInstance().

    (Being built up: for now it carries only the flags that every subsystem sets.) */
class CEngine : public juce::DeletedAtShutdown, public CChangeBroadcaster
{
public:
    /** The singleton, built on first use; creation is serialised. */
    static CEngine* sharedInstance();
    /** Deletes the singleton if it exists (shut-down, tests). */
    static void deleteInstance();

    ~CEngine() override;

    /** A project is being read: the render tick neither renders nor sends. */
    std::atomic<bool> projectLoading { false };
    /** The next render tick must recompute the outputs. */
    std::atomic<bool> dmxDirty { true };
    /** The show has unsaved changes. */
    std::atomic<bool> projectModified { false };
    /** Tempo for effects and speed masters, beats per minute (0 to 300). */
    std::atomic<float> masterSpeed { 60.0f };

    /** Registries of show objects; each owns its objects. */
    COwnedMap<CFixture> fixtures;
    COwnedMap<CProfile> profiles;

private:
    CEngine();
    JUCE_DECLARE_NON_COPYABLE(CEngine)
};
