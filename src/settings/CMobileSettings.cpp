/*
 * Sends the project to a cloud service as compressed text and shows what the service answers. A
 * push or a status query checks the service address, copies the address and project ID, and hands
 * a job to CCloudService::queue. The job builds the request, posts it, reads the reply and passes
 * the outcome to the message thread with callAsync. The page is touched only in that last step,
 * through a weak reference, so it may be closed while a request is under way.
 */
#include "settings/CMobileSettings.h"

#include "app/CCloudService.h"
#include "app/CProjectFile.h"
#include "core/CEngine.h"
#include "core/CJSONNesting.h"
#include "core/CJSONWriter.h"
#include "core/CSettings.h"

#include <iostream>

namespace
{
/** What a reply says, once read. */
struct ServiceAnswer
{
    // Must be checked before the other fields: an unreadable reply leaves ret at 0, which
    // otherwise means success.
    bool readable = false;
    int ret = 0;
    juce::String id, diff, msg;
};

ServiceAnswer readAnswer(const juce::String& text)
{
    ServiceAnswer answer;
    juce::var parsed;
    // Nested as no answer is, the reply is refused before the parser recurses into it.
    if (!CJSONNesting::isWithin(text) || juce::JSON::parse(text, parsed).failed() || !parsed.isObject())
        return answer;
    answer.readable = true;
    // A reply without "ret" counts as success. The ID is taken only from a JSON string, so a
    // numeric 42 ends up as an empty ID, while diff and msg accept other types as their text.
    answer.ret = parsed.hasProperty("ret") ? (int) parsed["ret"] : 0;
    answer.id = parsed["id"].isString() ? parsed["id"].toString() : juce::String();
    answer.diff = parsed["diff"].toString();
    answer.msg = parsed["msg"].toString();
    return answer;
}

/** One line on standard error; never the project's ID nor the raw reply, which carries it. */
void note(const juce::String& line)
{
    std::cerr << "Cloud service: " << line << std::endl;
}
} // namespace

CMobileSettings::CMobileSettings() : engine(CEngine::sharedInstance())
{
    hintLabel.setText("Push the project to the cloud, then open it in the mobile app with its project ID.",
                      juce::dontSendNotification);
    addAndMakeVisible(hintLabel);

    idBox.setReadOnly(true);
    idBox.setTextToShowWhenEmpty("Push to cloud to see ID", juce::Colour(0xff808080));
    const auto id = engine->getProjectID();
    if (id.isNotEmpty())
        idBox.setText(id, false);
    addAndMakeVisible(idBox);
    idLabel.attachToComponent(&idBox, true);
    addAndMakeVisible(idLabel);

    pushButton.addListener(this);
    addAndMakeVisible(pushButton);
    addAndMakeVisible(statusLabel);
}

CMobileSettings::~CMobileSettings()
{
    pushButton.removeListener(this);
    // From here on the weak references held by queued jobs and callbacks yield null, before the
    // members they would use are destroyed.
    masterReference.clear();
}

void CMobileSettings::resized()
{
    const int w = getWidth();
    hintLabel.setBounds(0, 0, w, 25);
    idBox.setBounds(80, 40, 200, 25);
    pushButton.setBounds(idBox.getRight() + 10, 40, 100, 25);
    statusLabel.setBounds(0, 80, w, 25);
}

void CMobileSettings::visibilityChanged()
{
    // This is called on hiding as well, and a project without an ID has nothing to ask the service
    // about.
    if (isVisible() && engine->getProjectID().isNotEmpty())
        startStatusQuery();
}

void CMobileSettings::buttonClicked(juce::Button* button)
{
    if (button == &pushButton)
        startUpload();
}

void CMobileSettings::showStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

// Returns the text to show, or an empty string when the address can be used. Both callers stop
// before queueing anything if there is a text.
juce::String CMobileSettings::serviceAddressProblem(const juce::String& address)
{
    if (address.isEmpty())
        return "No cloud service is set up: nothing is sent.";
    if (!CCloudService::isAllowedAddress(juce::URL(address)))
        return "The cloud service address must begin with https://: nothing is sent.";
    return {};
}

juce::String CMobileSettings::buildProjectText(CEngine& engine)
{
    auto* project = new juce::DynamicObject();
    // The var shares ownership of the reference-counted object, so the raw pointer stays valid
    // while the engine fills it and the object is freed on return.
    const juce::var holder(project);
    project->setProperty("cookie", CProjectFile::kCookie);
    project->setProperty("version", CProjectFile::kVersion);
    engine.save(project, false);
    const auto text = CJSONWriter::toString(holder, true, 15);

    juce::MemoryOutputStream compressed;
    {
        // The inner block is needed: the compressor writes its last bytes when it is destroyed,
        // and reading the buffer earlier would give a truncated stream. Level -1 is zlib's default
        // compression.
        juce::GZIPCompressorOutputStream zlib(compressed, -1, 15); // zlib framing, 15-bit window
        zlib.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    // Base64 makes the bytes fit for a JSON string at the cost of a third more length: 3000 bytes
    // become 4000 characters.
    return juce::Base64::toBase64(compressed.getData(), compressed.getDataSize());
}

juce::String CMobileSettings::buildUploadRequest(const juce::String& project, const juce::String& projectID)
{
    auto* params = new juce::DynamicObject();
    params->setProperty("project", project);
    // A project without an ID is sent with no "id" property at all; its ID then comes from the
    // reply.
    if (projectID.isNotEmpty())
        params->setProperty("id", projectID);
    auto* request = new juce::DynamicObject();
    request->setProperty("method", "upload");
    request->setProperty("params", juce::var(params));
    return CJSONWriter::toString(juce::var(request), false, 15);
}

juce::String CMobileSettings::buildStatusRequest(const juce::String& projectID)
{
    auto* params = new juce::DynamicObject();
    params->setProperty("id", projectID);
    auto* request = new juce::DynamicObject();
    request->setProperty("method", "get");
    request->setProperty("params", juce::var(params));
    return CJSONWriter::toString(juce::var(request), false, 15);
}

// Guards what is stored in the engine and sent back in later requests. The lower length bound
// matters because containsOnly() is true for an empty string. "ab-12_C" passes, "ab/12" does not.
bool CMobileSettings::isAcceptableID(const juce::String& id)
{
    return id.length() >= 1 && id.length() <= 64
           && id.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

void CMobileSettings::startUpload()
{
    const auto address = CCloudService::getAddress();
    if (const auto problem = serviceAddressProblem(address); problem.isNotEmpty())
    {
        showStatus(problem);
        return;
    }
    showStatus("Uploading...");
    const auto projectPath = CSettings::sharedInstance()->getValue("project");
    // Set before the job is queued, so the name is in place when the job saves the engine. A path
    // ending in "Tour.abc" gives "Tour", and no path gives an empty name. The file is made without
    // checking because the stored text need not be a valid absolute path.
    engine->setProjectName(projectPath.isNotEmpty() ? juce::File::createFileWithoutCheckingPath(projectPath)
                                                          .getFileNameWithoutExtension()
                                                    : juce::String());

    juce::WeakReference<CMobileSettings> page(this);
    const auto projectID = engine->getProjectID();
    // The captures are copies and a weak reference, never a plain this, since the page may be gone
    // when the job runs. That is also why the job fetches the engine again instead of using the
    // member.
    CCloudService::queue([page, projectID, address] {
        auto* engine = CEngine::sharedInstance();
        const auto request = buildUploadRequest(buildProjectText(*engine), projectID);
        const auto reply = CCloudService::post(address, request, kConnectionTimeoutMs, kMaximumReplyBytes,
                                               kMaximumRedirects);
        // The first test that fails decides the message, and an answer declared in one condition
        // stays in scope for the branches after it. At the end exactly one of failure and newID is
        // filled, which the callback relies on.
        juce::String failure, newID, diff;
        if (!reply.answered)
            failure = "Upload failed: " + reply.error + ".";
        else if (auto answer = readAnswer(reply.text); !answer.readable)
            failure = "Upload failed: the cloud service's reply could not be read.";
        else if (answer.ret != 0)
            failure = answer.msg.isNotEmpty() ? answer.msg : "Upload failed (error " + juce::String(answer.ret) + ").";
        else if (answer.id.isEmpty())
            failure = "Upload failed: the cloud service gave no project ID.";
        else if (!isAcceptableID(answer.id))
            failure = "Upload failed: the cloud service gave an unusable project ID.";
        else
        {
            newID = answer.id;
            diff = answer.diff;
        }
        // The service's own message is shown on the page but kept out of the log, where a fixed
        // phrase stands for it.
        note(failure.isNotEmpty() ? "upload not done: " + (reply.answered ? juce::String("bad or negative reply")
                                                                         : reply.error)
                                  : juce::String("upload done"));
        juce::MessageManager::callAsync([page, failure, newID, diff] {
            auto* engine = CEngine::sharedInstance();
            // Done before the page is looked up, so an ID is kept even if the page was closed
            // meanwhile. A repeated push that returns the same ID does not mark the project
            // modified.
            if (newID.isNotEmpty() && engine->getProjectID() != newID)
            {
                engine->setProjectID(newID);
                engine->projectModified = true;
            }
            auto* self = page.get();
            if (self == nullptr)
                return;
            if (newID.isNotEmpty())
                self->idBox.setText(newID, false);
            // On success diff replaces "Uploading...", and an empty diff simply clears the line.
            self->showStatus(failure.isNotEmpty() ? failure : diff);
        });
    });
}

// Takes the same route as startUpload() but changes nothing in the engine: the reply ends up only
// in the status line.
void CMobileSettings::startStatusQuery()
{
    const auto address = CCloudService::getAddress();
    if (const auto problem = serviceAddressProblem(address); problem.isNotEmpty())
    {
        showStatus(problem);
        return;
    }
    showStatus("Checking...");
    juce::WeakReference<CMobileSettings> page(this);
    const auto projectID = engine->getProjectID();
    CCloudService::queue([page, projectID, address] {
        const auto reply = CCloudService::post(address, buildStatusRequest(projectID), kConnectionTimeoutMs,
                                               kMaximumReplyBytes, kMaximumRedirects);
        juce::String text;
        // A refusal is not treated as a failure here: with ret 0 the page shows diff, with another
        // value the service's msg, even if that is empty.
        if (!reply.answered)
            text = "Status unknown: " + reply.error + ".";
        else if (auto answer = readAnswer(reply.text); !answer.readable)
            text = "Status unknown: the cloud service's reply could not be read.";
        else
            text = answer.ret == 0 ? answer.diff : answer.msg;
        // An unreadable reply is logged as answered too, since only the connection is judged here.
        note(reply.answered ? "status answered" : "status not answered: " + reply.error);
        juce::MessageManager::callAsync([page, text] {
            if (auto* self = page.get())
                self->showStatus(text);
        });
    });
}
