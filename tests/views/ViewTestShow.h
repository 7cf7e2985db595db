#pragma once

#include "core/CDialogService.h"
#include "core/EngineTestShow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

/** Answers the dialog service's questions from scripts and records every message shown. */
class ScriptedDialogs : public CDialogService
{
public:
    bool confirm(const juce::String& title, const juce::String&) override
    {
        asked.add(title);
        return popFront(confirmations, false);
    }
    int askYesNoCancel(const juce::String& title, const juce::String&) override
    {
        asked.add(title);
        return kCancel;
    }
    bool askText(const juce::String& title, const juce::String&, const juce::String&, juce::String&) override
    {
        asked.add(title);
        return false;
    }
    juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns, bool) override
    {
        asked.add(title);
        lastFolder = folder;
        lastPatterns = patterns;
        return popFront(files, juce::File());
    }
    void showMessage(const juce::String& title, const juce::String& message) override
    {
        messages.add(title + ": " + message);
    }

    std::deque<bool> confirmations;
    std::deque<juce::File> files;
    juce::StringArray asked, messages;
    juce::File lastFolder;
    juce::String lastPatterns;

private:
    template <class T>
    static T popFront(std::deque<T>& queue, T otherwise)
    {
        if (queue.empty())
            return otherwise;
        T t = queue.front();
        queue.pop_front();
        return t;
    }
};

/** A clean show, the scripted dialog service and snapshots for the view tests. */
class ViewTest : public EngineTest
{
protected:
    ScriptedDialogs dialogs;

    void SetUp() override
    {
        EngineTest::SetUp();
        CDialogService::install(&dialogs);
        engine.programmer.clearSelection();
        engine.programmer.clear();
        engine.programmer.modified.clear();
        engine.programmer.fanMode = 0;
        engine.programmer.fanType.clear();
        pump(10);
    }

    void TearDown() override
    {
        CDialogService::install(nullptr);
        engine.programmer.clearSelection();
        engine.programmer.modified.clear();
        EngineTest::TearDown();
    }

    /** Writes a PNG of the component into $KELVADMX_SNAPSHOT_DIR, when that is set. */
    static void snapshot(juce::Component& component, const juce::String& name)
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable("KELVADMX_SNAPSHOT_DIR", {});
        if (dir.isEmpty())
            return;
        juce::File folder(dir);
        folder.createDirectory();
        auto file = folder.getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(component.createComponentSnapshot(component.getLocalBounds()), out);
    }

    /** Selects fixtures in order, without messages, then announces "selection" once. */
    void select(std::initializer_list<int> ids)
    {
        for (int id : ids)
            engine.programmer.addSelection(id, false);
        engine.programmer.sendChangeMessage("selection");
    }

    /** A mouse event at a point of the component, as the mouse source would deliver it. */
    static juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                    int clicks = 1, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
                                clicks, dragged);
    }

    static juce::String dataPath(const juce::String& relative)
    {
        return juce::File(KELVADMX_TESTDATA_DIR).getChildFile(relative).getFullPathName();
    }
};
