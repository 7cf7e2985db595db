#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CEngine;

/** The "Mobile" settings page: pushes the project to the cloud service for the mobile app and shows
    the ID the service gave it and the service's status text. The exchanges run on the cloud
    service's workers; they hold only a weak reference to the page, and their results reach it on
    the message thread. Without a configured service the page says so and sends nothing.
    Message thread, unless a method says otherwise. */
class CMobileSettings : public juce::Component, public juce::Button::Listener
{
public:
    CMobileSettings();
    ~CMobileSettings() override;

    void visibilityChanged() override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    /** The project as the service takes it: one line of JSON ("cookie", "version", the engine's
        part), zlib-compressed and Base64-encoded. Any thread. */
    static juce::String buildProjectText(CEngine& engine);
    /** The request body of an upload (an empty ID is left out) or of a status query. */
    static juce::String buildUploadRequest(const juce::String& project, const juce::String& projectID);
    static juce::String buildStatusRequest(const juce::String& projectID);
    /** An ID from the service may be kept: 1 to 64 letters, digits, '-' or '_'. */
    static bool isAcceptableID(const juce::String& id);

    juce::TextEditor& getIDBox() { return idBox; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::TextButton& getPushButton() { return pushButton; }

    static constexpr int kConnectionTimeoutMs = 10000;
    static constexpr int kMaximumReplyBytes = 1024 * 1024;
    static constexpr int kMaximumRedirects = 5;

private:
    void startUpload();
    void startStatusQuery();
    void showStatus(const juce::String& text);
    static juce::String serviceAddressProblem(const juce::String& address);

    CEngine* engine;
    juce::Label hintLabel;
    juce::TextEditor idBox;
    juce::Label idLabel { {}, "Project ID:" };
    juce::Label statusLabel;
    juce::TextButton pushButton { "Push to Cloud" };

    JUCE_DECLARE_WEAK_REFERENCEABLE(CMobileSettings)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CMobileSettings)
};
