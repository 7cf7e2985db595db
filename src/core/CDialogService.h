#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The questions the engine asks the operator: OK/Cancel confirmations, Yes/No/Cancel prompts,
    one-line text prompts and file choosers. Engine code never opens a window itself; it asks the
    installed service. The application installs one that shows real boxes, tests install one with
    scripted answers. With none installed every question is answered Cancel, empty or no file, so
    nothing destructive is ever confirmed by a console without a display.

    Threads: questions are asked on the message thread, and a box may run a modal loop, so the
    asker holds no lock while it waits. install() belongs to start-up and shut-down (or a test's
    set-up and tear-down). */
class CDialogService
{
public:
    /** Answers of askYesNoCancel (the values of JUCE's own Yes/No/Cancel box). */
    static constexpr int kCancel = 0;
    static constexpr int kYes = 1;
    static constexpr int kNo = 2;

    virtual ~CDialogService() = default;

    /** The installed service, or the silent one. */
    static CDialogService& get();
    /** Installs a service (not owned; it must outlive its installation); nullptr restores the
        silent one. */
    static void install(CDialogService* service);

    /** OK/Cancel box; true for OK. */
    virtual bool confirm(const juce::String& title, const juce::String& message) = 0;
    /** Yes/No/Cancel box; kYes, kNo or kCancel. */
    virtual int askYesNoCancel(const juce::String& title, const juce::String& message) = 0;
    /** Text prompt showing `text` first; true for OK, with `text` then holding the entry. */
    virtual bool askText(const juce::String& title, const juce::String& message, const juce::String& label,
                         juce::String& text) = 0;
    /** File chooser opened in `folder`, offering files matching `patterns` (such as "*.dmx");
        `save` asks for a file to write. The chosen file, or File() when cancelled. */
    virtual juce::File chooseFile(const juce::String& title, const juce::File& folder, const juce::String& patterns,
                                  bool save) = 0;

    /** A message the operator only acknowledges (an OK box), shown without waiting. A service
        that shows boxes opens one at a time: one asked for while another is open opens once that
        one has closed. By default it goes to standard error, so a console without a display still
        says what went wrong. */
    virtual void showMessage(const juce::String& title, const juce::String& message);
    /** Runs `then` once no box of the service is open and none waits to open: at once when none
        does (and by default). What is told while a box is shown is gathered here, so that it
        comes in the next box rather than a box each. Message thread. */
    virtual void whenNoBoxIsOpen(std::function<void()> then);
    /** A warning the operator acknowledges before the caller goes on: the box is shown and
        dismissed before this returns, so warnings of one run come one after another. By default it
        is a showMessage. */
    virtual void showWarning(const juce::String& title, const juce::String& message);
};
