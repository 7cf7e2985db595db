// The render tick allocates nothing: on a loaded machine the allocator's lock may be held by a
// preempted thread, and under a sanitizer that lock is a spin lock the real-time render thread
// spins on for as long as the scheduler lets it. The malloc family of this test executable counts
// the calls made on a thread while it is being watched.

#include "playback/CCueTestShow.h"

#include <atomic>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KELVADMX_COUNT_ALLOCATIONS 1

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool watched = false;
thread_local int allocatorCalls = 0;

void count(bool real)
{
    if (watched && real)
        ++allocatorCalls;
}
}

extern "C" void* malloc(size_t size)
{
    count(true);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    count(true);
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    count(true);
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    count(p != nullptr);
    __libc_free(p);
}
#endif

using namespace cuetest;

namespace
{
/** Counts the change messages delivered to it, by reason. */
class CountingListener : public CChangeListener
{
public:
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override
    {
        if (reason == "dmxOutput")
            ++outputs;
        else if (reason == "progress")
            ++progress;
    }
    int outputs = 0, progress = 0;
};
}

class EngineTickAllocationTest : public CueShowTest
{
};

TEST_F(EngineTickAllocationTest, ATickWhileCuesFadeAllocatesNothing)
{
#if !KELVADMX_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    // Two lists fading (one HTP), each cue reporting its progress on every tick, with listeners on
    // the engine's output and on the lists. List 1's cue completes during the watched ticks and
    // its completion step starts the Follow cue after it.
    CountingListener listener;
    engine.addChangeListener(&listener);
    for (int id = 1; id <= 2; ++id)
    {
        auto& list = makeList(id);
        list.htp = id == 2;
        const float fade = id == 1 ? 0.3f : 2.0f;
        auto& c = addCue(list, cue(1));
        c.data.addChange(id, kDim, change(1.0f, fade));
        c.data.addChange(id, kRed, change(0.5f, fade));
        c.data.addChange(3, kDim, change(0.25f * id, fade));
        list.addChangeListener(&listener);
        list.go();
    }
    auto& follow = addCue(*engine.cueLists.get(1), cue(2));
    follow.trigger = CCue::kTriggerFollow;
    follow.data.addChange(1, kPan, change(1.0f));
    tick(25);
    ASSERT_TRUE(deliverPending());

    // Each round the first tick posts the announcement and the others find it waiting. JUCE's
    // queue frees its storage whenever it runs empty, so the first message into an empty queue
    // allocates: a message waits in it here, as it mostly does while shows run.
    int calls = 0;
    for (int round = 0; round < 3; ++round)
    {
        juce::MessageManager::callAsync([] {});
        watched = true;
        allocatorCalls = 0;
        for (int t = 0; t < 4; ++t)
            tick(50 + round * 200 + t * 25);
        calls += allocatorCalls;
        watched = false;
        ASSERT_TRUE(deliverPending());
    }
    EXPECT_EQ(calls, 0) << "allocator calls in 12 ticks";
    EXPECT_GT(dmx(21), 0);
    EXPECT_LT(dmx(21), byteOf(0.5f)) << "still fading";
    EXPECT_GE(listener.outputs, 3) << "the output change is still announced";
    EXPECT_GE(listener.progress, 3) << "the lists' progress is still announced";
    EXPECT_EQ(engine.cueLists.get(1)->currentCueIndex.load(), 1) << "the completed cue's Follow ran";
    tick(700);
    EXPECT_EQ(dmx(2), 255) << "the Follow cue plays";

    for (int id = 1; id <= 2; ++id)
        engine.cueLists.get(id)->removeChangeListener(&listener);
    engine.removeChangeListener(&listener);
#endif
}

// The render timer's own tick allocates nothing while JUCE's queue is empty, as it mostly is on a
// console at rest: the queue allocates its storage for the first message into it (and frees it
// when it runs empty), under the allocator's locks, which a preempted thread may hold for tens of
// milliseconds. The announcement still arrives.
TEST_F(EngineTickAllocationTest, TheRenderTimersTickAllocatesNothingWhenTheQueueIsEmpty)
{
#if !KELVADMX_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    struct Watch : CEngine::TickObserver
    {
        std::atomic<int> calls { 0 }, ticks { 0 };
        void tickStarted(double, double, double, bool) override
        {
            allocatorCalls = 0;
            watched = true;
        }
        void tickEnded(double) override
        {
            watched = false;
            calls += allocatorCalls;
            ++ticks;
        }
    } watch;
    CountingListener listener;
    engine.addChangeListener(&listener);
    auto& list = makeList(1);
    addCue(list, cue(1)).data.addChange(1, kDim, change(1.0f));
    list.go();
    tick(25);
    ASSERT_TRUE(deliverPending());

    engine.setTickObserver(&watch);
    engine.startRenderTimer();
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_TRUE(deliverPending()); // the queue is empty now
        const int before = watch.ticks.load();
        engine.dmxDirty = true;
        ASSERT_TRUE(pumpUntil([&] { return watch.ticks.load() >= before + 2; }));
    }
    const int outputsBefore = listener.outputs;
    engine.dmxDirty = true;
    EXPECT_TRUE(pumpUntil([&] { return listener.outputs > outputsBefore; })) << "the output change is announced";
    engine.stopRenderTimer();
    engine.setTickObserver(nullptr);
    EXPECT_EQ(watch.calls.load(), 0) << "allocator calls in " << watch.ticks.load() << " ticks of the render timer";
    engine.removeChangeListener(&listener);
#endif
}

// A writer holding a fixture's values lock keeps the render waiting, and the allocator may hold a
// thread for tens of milliseconds on a loaded machine (extending its arena, say): a change pushed
// under that lock, once room was made for it, allocates and frees nothing there, the copy left to
// the writer being deleted after the lock. Without a render between them, the pushes outgrow the
// stack's own room and the pool's first block several times; cue changes replace their own.
TEST_F(EngineTickAllocationTest, AChangePushedUnderTheValuesLockAllocatesNothing)
{
#if !KELVADMX_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    auto fixture = engine.fixtures.get(1);
    ASSERT_NE(fixture, nullptr);
    const auto value = fixture->getValue(kDim);
    ASSERT_NE(value.get(), nullptr);

    int calls = 0, programmerPushes = 0;
    for (int k = 0; k < 60; ++k)
    {
        const bool fromCue = k % 3 == 2;
        auto pushed = std::make_unique<CParameterValueChange>(change((float) k / 60.0f));
        pushed->sourceType = fromCue ? kParameterValueChangeSource_Cue : kParameterValueChangeSource_Programmer;
        pushed->ownerID = fromCue ? 7 : 0;
        programmerPushes += fromCue ? 0 : 1;
        CParameterValue::makeRoomForChange(*fixture, value);
        const juce::ScopedLock vl(fixture->getValuesLock());
        watched = true;
        allocatorCalls = 0;
        auto* onStack = value->addChange(pushed, fromCue);
        calls += allocatorCalls;
        watched = false;
        ASSERT_NE(onStack, nullptr);
        EXPECT_NE(onStack, pushed.get()) << "the stack holds a copy";
    }
    EXPECT_EQ(calls, 0) << "allocator calls under the values lock in 60 pushes";
    {
        const juce::ScopedLock vl(fixture->getValuesLock());
        EXPECT_EQ(value->changes.size(), programmerPushes + 1) << "every programmer change until a render, one cue change";
    }
    tick(10);
    EXPECT_EQ(dmx(1), byteOf(59.0f / 60.0f)) << "the last push shows";
#endif
}
