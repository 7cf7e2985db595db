// A view that paints or edits a show object holds it for the whole use: an open on the project
// worker may empty the show at any moment, also in the middle of a paint. Each case paints a view
// whose object, asked for its name halfway through the paint, empties the show on another thread
// (as an open does) before it answers; the object must outlive the paint and go once the view lets
// go of it.

#include "core/CGroup.h"
#include "core/CLayout.h"
#include "playback/CCueList.h"
#include "settings/CFixtureSettings.h"
#include "views/CCueListContentView.h"
#include "views/CFixtureView.h"
#include "views/CGroupView.h"
#include "views/CLayoutView.h"
#include "views/ViewTestShow.h"

#include <functional>
#include <memory>
#include <thread>

namespace
{
/** What a watched object reports: whether it was deleted. */
struct Watch
{
    /** Runs once, the next time the object is asked its name. */
    std::function<void()> onName;
    bool deleted = false;
};

/** A show object that tells its watch when it goes, and runs the watch's hook when asked its name. */
template <class Base>
class Watched : public Base
{
public:
    template <class... Args>
    explicit Watched(Watch& w, Args&&... args) : Base(std::forward<Args>(args)...), watch(w)
    {
    }

    ~Watched() override { watch.deleted = true; }

    juce::String getName() const override
    {
        // `this` may be gone once the hook returns: only the watch is used after it.
        Watch& w = watch;
        if (auto hook = std::exchange(w.onName, nullptr))
            hook();
        return "watched";
    }

private:
    Watch& watch;
};

const char* const kDimmer = R"({"type": "dimmer.dimmer", "name": "Dimmer", "channel": 1})";
constexpr int kFixtureID = 7;
} // namespace

class ViewsHoldWhatTheyPaintTest : public ViewTest
{
protected:
    Watch watch;

    /** Registers a fixture (and its profile: the tables show only fixtures that have one) that
        reports to the watch. */
    void addWatchedFixture()
    {
        addProfile(1, 1, kDimmer);
        ASSERT_TRUE(engine.addFixture(new Watched<CFixture>(watch, kFixtureID, 1, (uint8_t) 1, (uint16_t) 1, -1)));
        pump(20);
    }

    /** Paints with the hook armed: the show is emptied off the message thread when the view asks the
        watched object its name, in the middle of the paint. The object must still be alive when
        the view goes on with it, and go once the view has let go of it. */
    void paintWhileTheShowIsEmptied(const std::function<void(juce::Graphics&)>& paint)
    {
        bool emptied = false, aliveAfterEmptying = false;
        watch.onName = [this, &emptied, &aliveAfterEmptying] {
            std::thread([this] { engine.clearAll(); }).join();
            emptied = true;
            aliveAfterEmptying = !watch.deleted;
        };
        juce::Image image(juce::Image::ARGB, 400, 60, true);
        {
            juce::Graphics g(image);
            paint(g);
        }
        ASSERT_TRUE(emptied) << "the paint never asked the object its name";
        EXPECT_TRUE(aliveAfterEmptying) << "the object was deleted while the view was still painting it";
        EXPECT_TRUE(pumpUntil([this] { return watch.deleted; })) << "the view kept the object after the show was emptied";
    }
};

TEST_F(ViewsHoldWhatTheyPaintTest, TheFixtureTablesHoldTheFixtureOfACell)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::TableListBoxModel>()> make;
    };
    const Case cases[] = {
        { "fixture list", [] { return std::make_unique<CFixtureView>(); } },
        { "patch table", [] { return std::make_unique<CFixtureSettings>(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        watch = {};
        addWatchedFixture();
        auto table = c.make();
        ASSERT_EQ(table->getNumRows(), 1);
        paintWhileTheShowIsEmptied([&table](juce::Graphics& g) {
            table->paintCell(g, 0, kColumn_Name.hashCode(), 150, 28, false);
        });
    }
}

TEST_F(ViewsHoldWhatTheyPaintTest, ALayoutCellHoldsItsFixture)
{
    addWatchedFixture();
    auto* layout = new CLayout(1);
    engine.layouts.add(layout);
    layout->setPosition(kFixtureID, { 10, 10 });
    CLayoutView view;
    view.setSize(400, 300);
    view.optionIndexChanged(0);
    auto* cell = view.getCanvas().findCell(kFixtureID);
    ASSERT_NE(cell, nullptr);
    paintWhileTheShowIsEmptied([cell](juce::Graphics& g) { cell->paint(g); });
}

TEST_F(ViewsHoldWhatTheyPaintTest, APoolTileHoldsItsObject)
{
    engine.groups.add(new Watched<CGroup>(watch, 3));
    CGroupView pool;
    auto* tile = pool.getTiles()[2];
    ASSERT_NE(tile->getObject(), nullptr);
    paintWhileTheShowIsEmptied([tile](juce::Graphics& g) { tile->paint(g); });
}

TEST_F(ViewsHoldWhatTheyPaintTest, TheCueTableHoldsItsListAndTheCueOfACell)
{
    auto* list = new CCueList(1);
    list->cues.add(new Watched<CCue>(watch, 1 << 16, 1));
    ASSERT_TRUE(engine.addCueList(list));
    pump(20);
    CCueListContentView view;
    view.optionIndexChanged(1);
    ASSERT_EQ(view.getNumRows(), 1);
    paintWhileTheShowIsEmptied([&view](juce::Graphics& g) {
        view.paintCell(g, 0, CCueListContentView::kColumnName, 150, 30, false);
    });
}
