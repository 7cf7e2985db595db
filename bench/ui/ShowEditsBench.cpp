// Show-sized edits as the operator makes them, with the views that follow them open: opening a show
// (the fixture table and the patch table rebuild), patching a batch through the patch dialog,
// deleting the selected rows of the patch table, and turning an encoder with thousands of fixtures
// selected under the main window. Each case counts the time until the message loop has delivered
// everything the edit announced and the views have painted, and the longest render tick that a
// thread ticking beside it met meanwhile (counter "longestTickMs").
//
//   kelvadmx_ui_bench --benchmark_filter=Views_
#include "app/CMainComponent.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "settings/CFixtureSettings.h"
#include "views/CFixtureView.h"
#include "views/CPatchDialog.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
// The main window reads and writes the settings folder: keep the bench's away from the user's.
const bool configInTemp = [] {
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvadmx-ui-bench");
    folder.createDirectory();
    setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    return true;
}();

/** Answers every confirmation Yes and everything else as dismissed. */
struct AgreeingDialogs : CUIDialogService
{
    AgreeingDialogs() { CDialogService::install(this); }
    ~AgreeingDialogs() override { CDialogService::install(nullptr); }
    bool confirm(const juce::String&, const juce::String&) override { return true; }
    int askYesNoCancel(const juce::String&, const juce::String&) override { return kNo; }
    bool askText(const juce::String&, const juce::String&, const juce::String&, juce::String&) override { return false; }
    juce::File chooseFile(const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }
    void showMessage(const juce::String&, const juce::String&) override {}
    int showMenu(const juce::PopupMenu&) override { return 0; }
    void showMenuAsync(const juce::PopupMenu&, std::function<void(int)> onResult) override { onResult(0); }
    void askTextAsync(const juce::String&, const juce::String&, const juce::String&,
                      std::function<void(bool, const juce::String&)> onResult) override { onResult(false, {}); }
    void askYesNoAsync(const juce::String&, const juce::String&, std::function<void(bool)> onResult) override
    {
        onResult(false);
    }
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Delivers every message posted so far (and what they post in turn before the sentinel). */
void drain()
{
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    while (!delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}

/** An empty show (render timer stopped) with one one-channel dimmer profile, ID 1. */
CEngine& emptyDimmerShow()
{
    CEngine::setRenderTimerStartsOnCreation(false);
    auto& engine = *CEngine::sharedInstance();
    engine.stopRenderTimer();
    engine.clearAll();
    auto* profile = new CProfile();
    profile->load(juce::JSON::parse(R"({"cookie": "kelvadmx-profile", "version": 3, "brand": "Bench",
        "model": "Dimmer", "footprint": 1, "parameters": [{"type": "dimmer.dimmer", "channel": 1}]})"));
    profile->setID(1);
    engine.addProfile(profile);
    return engine;
}

/** Patches fixtures first .. first + count - 1 one after another from universe 1, address 1 + first - 1. */
void patchDimmers(CEngine& engine, int first, int count)
{
    for (int id = first; id < first + count; ++id)
        engine.fixtures.add(new CFixture(id, 1, (uint8_t) (1 + (id - 1) / 512), (uint16_t) (1 + (id - 1) % 512), -1));
    engine.updateAddressOccupancy();
    engine.sendChangeMessage("fixture");
}

/** Ticks the render beside the message thread, as the render timer does, and keeps the longest tick. */
class Ticker
{
public:
    explicit Ticker(CEngine& e) : engine(e), thread([this] { run(); }) {}
    ~Ticker()
    {
        stop = true;
        thread.join();
    }
    void reset() { longest = 0.0; }
    double longestMs() const { return longest.load(); }

private:
    void run()
    {
        int64_t now = 0;
        while (!stop)
        {
            engine.dmxDirty = true;
            const double start = nowMs();
            engine.renderTick(now += 25);
            const double took = nowMs() - start;
            if (took > longest.load())
                longest = took;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    CEngine& engine;
    std::atomic<bool> stop { false };
    std::atomic<double> longest { 0.0 };
    std::thread thread;
};

/** The fixture table and the patch table, sized as on screen. */
struct OpenViews
{
    CFixtureView fixtureView;
    CFixtureSettings patchTable;
    OpenViews()
    {
        fixtureView.setSize(1200, 600);
        patchTable.setSize(900, 600);
    }
    void paint()
    {
        fixtureView.createComponentSnapshot(fixtureView.getLocalBounds());
        patchTable.createComponentSnapshot(patchTable.getLocalBounds());
    }
};
} // namespace

// Opening a show of N fixtures: the time from the end of the engine's load until both tables show
// the new show (the engine's own part in counter "engineMs").
static void BM_Views_OpenShow(benchmark::State& s)
{
    const int count = (int) s.range(0);
    auto& engine = emptyDimmerShow();
    patchDimmers(engine, 1, count);
    juce::DynamicObject::Ptr saved(new juce::DynamicObject());
    engine.save(saved.get(), true);
    const juce::var project(saved.get());

    OpenViews views;
    double engineMs = 0.0;
    for (auto _ : s)
    {
        engine.clearAll();
        drain();
        const double start = nowMs();
        engine.load(project);
        const double loaded = nowMs();
        drain();
        views.paint();
        s.SetIterationTime((nowMs() - loaded) / 1000.0);
        engineMs = loaded - start;
        if (views.fixtureView.getNumRows() != count || views.patchTable.getNumRows() != count)
            s.SkipWithError("the tables do not show the show");
    }
    s.counters["engineMs"] = engineMs;
    engine.clearAll();
    drain();
}
BENCHMARK(BM_Views_OpenShow)->Arg(2048)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Patching `added` fixtures into a show of `existing` through the patch dialog, the tables open.
static void BM_Views_PatchBatch(benchmark::State& s)
{
    const int existing = (int) s.range(0), added = (int) s.range(1);
    auto& engine = emptyDimmerShow();
    patchDimmers(engine, 1, existing);
    OpenViews views;
    drain();
    Ticker ticker(engine);
    double longest = 0.0;
    for (auto _ : s)
    {
        CPatchDialog dialog;
        dialog.getTypeCombo().setSelectedId(1, juce::dontSendNotification);
        dialog.getIDEditor().setText(juce::String(existing + 1));
        dialog.getQuantityEditor().setText(juce::String(added));
        dialog.getUniverseEditor().setText(juce::String(1 + existing / 512));
        dialog.getAddressEditor().setText(juce::String(1 + existing % 512));
        ticker.reset();
        const double start = nowMs();
        const bool patched = dialog.patch();
        drain();
        views.paint();
        s.SetIterationTime((nowMs() - start) / 1000.0);
        longest = juce::jmax(longest, ticker.longestMs());
        if (!patched || engine.fixtures.size() != existing + added)
            s.SkipWithError("the batch was not patched");
        for (int id = existing + 1; id <= existing + added; ++id)
            engine.fixtures.remove(id);
        engine.updateAddressOccupancy();
        engine.sendChangeMessage("fixture");
        drain();
    }
    s.counters["longestTickMs"] = longest;
    engine.clearAll();
    drain();
}
BENCHMARK(BM_Views_PatchBatch)->Args({ 2048, 128 })->Args({ 7680, 512 })->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Deleting every row of the patch table of a show of N fixtures (confirmed), the tables open.
static void BM_Views_DeleteSelected(benchmark::State& s)
{
    const int count = (int) s.range(0);
    AgreeingDialogs dialogs;
    auto& engine = emptyDimmerShow();
    OpenViews views;
    Ticker ticker(engine);
    double longest = 0.0;
    for (auto _ : s)
    {
        patchDimmers(engine, 1, count);
        drain();
        views.patchTable.getTable().selectRangeOfRows(0, count - 1);
        ticker.reset();
        const double start = nowMs();
        views.patchTable.deleteKeyPressed(0);
        drain();
        views.paint();
        s.SetIterationTime((nowMs() - start) / 1000.0);
        longest = juce::jmax(longest, ticker.longestMs());
        if (engine.fixtures.size() != 0 || views.patchTable.getNumRows() != 0)
            s.SkipWithError("the fixtures were not deleted");
    }
    s.counters["longestTickMs"] = longest;
    engine.clearAll();
    drain();
}
BENCHMARK(BM_Views_DeleteSelected)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One step of an encoder (the programmer's value for every selected fixture) with N fixtures
// selected under the main window, until the window has followed it.
static void BM_Views_EncoderTurn(benchmark::State& s)
{
    const int count = (int) s.range(0);
    // The main window starts with a new show: the bench's show is patched after it.
    auto main = std::make_unique<CMainComponent>(juce::File());
    main->setSize(1280, 800);
    drain();
    auto& engine = emptyDimmerShow();
    patchDimmers(engine, 1, count);
    drain();
    for (int id = 1; id <= count; ++id)
        engine.programmer.addSelection(id, id == count);
    drain();
    Ticker ticker(engine);
    // what a tick of this show costs with nothing else running, to set the figure below against
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.counters["idleTickMs"] = ticker.longestMs();
    ticker.reset();
    float value = 0.0f;
    for (auto _ : s)
    {
        value = value >= 1.0f ? 0.0f : value + 0.01f;
        engine.programmer.setValue(value, "dimmer.dimmer");
        drain();
    }
    s.counters["longestTickMs"] = ticker.longestMs();
    const auto fixture = engine.fixtures.find(count);
    const auto dimmer = fixture != nullptr ? fixture->getValue("dimmer.dimmer") : nullptr;
    if (dimmer == nullptr || std::abs(dimmer->getNominalValue() - value) > 1e-4f)
        s.SkipWithError("the encoder did not reach the selection");
    engine.programmer.clearSelection();
    engine.programmer.clear(); // releases the programmer values
    drain();
    main.reset();
    engine.clearAll();
    drain();
}
BENCHMARK(BM_Views_EncoderTurn)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(200);
