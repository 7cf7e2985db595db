#include "app/CPanelFactory.h"
#include "app/CPanelView.h"
#include "core/CLayout.h"
#include "playback/CCueList.h"
#include "playback/CSequence.h"
#include "views/CCueListContentView.h"
#include "views/CLayoutView.h"
#include "views/CSequenceEditor.h"
#include "views/ViewTestShow.h"

namespace
{
class PanelOptionNamesTest : public ViewTest
{
protected:
    /** The name of the object a panel shows, "<none>" for none. */
    juce::String shownName(CPanelContentView& content)
    {
        if (auto* table = dynamic_cast<CCueListContentView*>(&content))
            return table->getCueList() != nullptr ? table->getCueList()->getName() : "<none>";
        if (auto* editor = dynamic_cast<CSequenceEditor*>(&content))
            return editor->getSequence() != nullptr ? editor->getSequence()->getName() : "<none>";
        if (auto* layouts = dynamic_cast<CLayoutView*>(&content))
            return layouts->getCanvas().getLayout() != nullptr ? layouts->getCanvas().getLayout()->getName() : "<none>";
        return "?";
    }
};
}

TEST_F(PanelOptionNamesTest, AnObjectWithoutANameKeepsEveryOptionInPlace)
{
    // Four objects of each kind, A B C D, the second one renamed to nothing.
    const juce::StringArray names { "A", "", "C", "D" };
    for (int i = 0; i < names.size(); ++i)
    {
        auto* list = new CCueList(i + 1);
        list->setName(names[i]);
        ASSERT_TRUE(engine.addCueList(list));
        engine.sequences.add(new CSequence(i + 1, names[i]));
        auto* layout = new CLayout(i + 1);
        layout->setName(names[i]);
        engine.layouts.add(layout);
    }

    struct Case
    {
        const char* type;
        int first; // the option of the first object ("Selected" comes first in a cue table)
    };
    for (const auto& c : { Case { "cuelistcontent", 1 }, Case { "sequenceeditor", 0 }, Case { "layout", 0 } })
    {
        SCOPED_TRACE(c.type);
        CPanelView frame;
        frame.commonInit(CPanelFactory::createForType(c.type).release());
        frame.setSize(700, 400);
        auto& box = *frame.getOptionBox();
        auto& content = *frame.getContent();
        ASSERT_EQ(box.getNumItems(), c.first + names.size());

        // The panel on the nameless object: the box says so and the panel shows that object.
        frame.selectOption(c.first + 1);
        pump();
        EXPECT_EQ(content.getCurrentOptionIndex(), c.first + 1);
        EXPECT_EQ(box.getText(), CPanelView::kUnnamedOption);
        EXPECT_EQ(shownName(content), "");

        // Picking "C" and "D" in the box shows C and D, and the box reads what it shows.
        for (int i : { 2, 3 })
        {
            const int item = c.first + i;
            EXPECT_EQ(box.getItemText(item), names[i]);
            box.setSelectedItemIndex(item, juce::sendNotificationSync);
            pump();
            EXPECT_EQ(content.getCurrentOptionIndex(), item);
            EXPECT_EQ(shownName(content), names[i]);
            EXPECT_EQ(box.getText(), names[i]);
        }
        // A rebuilt list keeps the choice.
        frame.updateOptions();
        pump();
        EXPECT_EQ(box.getText(), "D");
        EXPECT_EQ(shownName(content), "D");
        if (c.first == 1)
            writeSnapshot(frame, "cue-table-option-without-name");
    }
}
