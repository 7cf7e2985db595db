#pragma once

#include "app/CLookAndFeel.h"
#include "core/EngineTestShow.h"
#include "support/ui/CScriptedDialogService.h"
#include "support/ui/Snapshot.h"
#include "support/ui/UIEvents.h"
#include "support/ui/XErrorTolerance.h"

#include <cstdlib>

/** A clean show with an empty programmer, the console's look-and-feel and the scripted dialog
    service, for the programmer views. Skips without a display (run under Xvfb). */
class ViewTest : public EngineTest
{
protected:
    CLookAndFeel lookAndFeel;
    CScriptedDialogService dialogs;

    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "component tests need a display (run under Xvfb)";
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        EngineTest::SetUp();
        clearProgrammer();
    }

    void TearDown() override
    {
        clearProgrammer();
        EngineTest::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    void clearProgrammer()
    {
        auto& programmer = engine.programmer;
        programmer.clearFanMode();
        while (programmer.clear())
            ;
        programmer.modified.clear();
        pump(10);
    }

    /** Selects fixtures in order, then announces "selection" once. */
    void select(std::initializer_list<int> ids)
    {
        for (int id : ids)
            engine.programmer.addSelection(id, false);
        engine.programmer.sendChangeMessage("selection");
    }

    juce::Array<int> selection() const
    {
        const juce::ScopedLock sl(engine.programmer.selection.getLock());
        return juce::Array<int>(engine.programmer.selection.getRawDataPointer(), engine.programmer.selection.size());
    }

    /** A mouse event at a point of the component, for handlers called directly (a double click). */
    static juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                    int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
                                clicks, false);
    }

    /** A snapshot of a component that paints no background of its own (control pages, encoders),
        over the window background it stands on in the console. */
    static void writeSnapshotOnWindow(juce::Component& c, const juce::String& name)
    {
        juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colour(CLookAndFeel::kWindowBackground));
            g.drawImageAt(paintToImage(c), 0, 0);
        }
        juce::ImageComponent picture;
        picture.setImage(image);
        picture.setSize(c.getWidth(), c.getHeight());
        writeSnapshot(picture, name);
    }

    static juce::File testData(const juce::String& relative)
    {
        return juce::File(KELVADMX_TESTDATA_DIR).getChildFile(relative);
    }
};
