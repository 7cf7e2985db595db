/*
 * Wraps the engine's part of a project file in the UI's members when saving, and decides when
 * opening whether a file may be loaded. open() goes from the cheapest check to the dearest: the
 * file system, then the store's reading, then cookie and version. The only state kept here is the
 * template text; the engine is reached through its shared instance.
 */
#include "app/CProjectFile.h"

#include "core/CEngine.h"
#include "core/CProjectStore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{
// Ends each line, the last included, with CR LF. The text has to stay valid JSON with this cookie
// and a version that isAcceptable() lets through (30 is below 198145), or CProjectSession::load()
// refuses the template.
juce::String makeTemplateText()
{
    const char* lines[] = {
        "{",
        "  \"cookie\": \"kelvadmx\",",
        "  \"version\": 30,",
        "  \"window\": \"140 45 1160 850\",",
        "  \"fullscreen\": false,",
        "  \"master\": 1.00000,",
        "  \"speed\": 60,",
        "  \"cueTime\": 1,",
        "  \"profiles\": {",
        "    \"1\": {",
        "      \"cookie\": \"kelvadmx-profile\",",
        "      \"version\": \"3.0\",",
        "      \"id\": \"6c0f3e2a9b8d4f1e8a7c5d3b2e1f0a9c\",",
        "      \"brand\": \"Generic\",",
        "      \"model\": \"Dimmer\",",
        "      \"author\": \"Mara Lindqvist\",",
        "      \"footprint\": 1,",
        "      \"parameters\": [",
        "        {",
        "          \"type\": \"dimmer.dimmer\",",
        "          \"name\": \"dimmer\",",
        "          \"channel\": 1",
        "        }",
        "      ]",
        "    }",
        "  },",
        "  \"workspace\": [",
        "    {",
        "      \"name\": \"workspace\",",
        "      \"panel\": [",
        "        {",
        "          \"type\": \"cuelistcontent\",",
        "          \"option\": 0,",
        "          \"bounds\": \"20 333 500 226\"",
        "        },",
        "        {",
        "          \"type\": \"group\",",
        "          \"option\": 0,",
        "          \"bounds\": \"542 334 500 224\"",
        "        },",
        "        {",
        "          \"type\": \"fixture\",",
        "          \"option\": 0,",
        "          \"bounds\": \"20 18 500 300\"",
        "        },",
        "        {",
        "          \"type\": \"preset\",",
        "          \"option\": 0,",
        "          \"bounds\": \"540 18 500 300\"",
        "        }",
        "      ]",
        "    }",
        "  ]",
        "}",
    };
    juce::String text;
    for (auto* line : lines)
        text << line << "\r\n";
    return text;
}
}

juce::var CProjectFile::leadingMembers(const UIState& ui)
{
    auto* members = new juce::DynamicObject();
    juce::var result(members);
    members->setProperty("cookie", kCookie);
    members->setProperty("version", kVersion);
    members->setProperty("window", ui.window);
    members->setProperty("fullscreen", ui.fullscreen);
    // A missing key, not an empty one, stands for no chosen setup.
    if (ui.audio.isNotEmpty())
        members->setProperty("audio", ui.audio);
    members->setProperty("audioGain", (double) ui.audioGain);
    return result;
}

juce::var CProjectFile::trailingMembers(const UIState& ui)
{
    auto* members = new juce::DynamicObject();
    juce::var result(members);
    members->setProperty("workspace", ui.workspaces);
    members->setProperty("currentWorkspace", ui.currentWorkspace);
    return result;
}

juce::Result CProjectFile::save(const juce::File& target, const UIState& ui, bool exportOnly, bool* replaced,
                                const juce::String& uniqueID)
{
    // The UI part was collected earlier, while the engine is read during this call, so an edit
    // made in between can show up in the engine's part only.
    return CProjectStore::save(target, *CEngine::sharedInstance(), exportOnly, leadingMembers(ui),
                               trailingMembers(ui), replaced, uniqueID);
}

juce::Result CProjectFile::open(CProjectStore& store, const juce::File& file)
{
    // Asked before the store opens the file, because opening a pipe could block until something
    // writes to it.
    const auto openable = whyNotOpenable(file);
    if (openable.failed())
        return openable;
    const auto opened = store.open(file);
    if (opened.failed())
        return opened;
    // The cookie and version are known only after the read. On this failure the store already
    // holds the refused file, so the caller must not load the engine from it.
    if (!isAcceptable(store.getOtherMembers()))
        return juce::Result::fail("Not a project of this console, or one of a newer version");
    return juce::Result::ok();
}

juce::Result CProjectFile::whyNotOpenable(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail("No file was named");
    struct stat info {};
    // stat() follows links, so a link to a regular file passes and a dangling one ends in ENOENT.
    // errno has to be read before another call can change it.
    if (::stat(path.toRawUTF8(), &info) != 0)
    {
        switch (errno)
        {
            case ENOENT: return juce::Result::fail("There is no such file");
            case ELOOP: return juce::Result::fail("Its symbolic links form a loop");
            case ENOTDIR: return juce::Result::fail("A part of its path is not a folder");
            default: return juce::Result::fail("It cannot be reached (" + juce::String(std::strerror(errno)) + ")");
        }
    }
    if (S_ISDIR(info.st_mode))
        return juce::Result::fail("It is a folder, not a project file");
    if (!S_ISREG(info.st_mode))
        return juce::Result::fail("It is not a regular file");
    return juce::Result::ok();
}

bool CProjectFile::isAcceptable(const juce::var& project)
{
    if (!project.isObject() || project.getDynamicObject() == nullptr)
        return false;
    const auto cookie = project["cookie"];
    if (!cookie.isString() || cookie.toString() != kCookie)
        return false;
    // Compared as the format has always compared it: in single precision.
    const auto version = (float) (double) project["version"];
    // A float holds 198145 exactly, so 198146 is refused, while 198145.005 rounds to 198145 and
    // passes.
    return version <= (float) kVersion;
}

const juce::String& CProjectFile::getTemplateText()
{
    static const juce::String text = makeTemplateText();
    return text;
}

juce::var CProjectFile::parseTemplate()
{
    // Parsed anew each time, so a caller that changes its value leaves other callers' values
    // alone.
    return juce::JSON::parse(getTemplateText());
}

bool CProjectFile::isValidUniqueID(const juce::String& id)
{
    // The length test also refuses the empty text, which containsOnly() would accept.
    return id.length() == 32 && id.containsOnly("0123456789abcdefABCDEF");
}

juce::File CProjectFile::backupFileFor(const juce::File& backupFolder, const juce::String& uniqueID)
{
    // CProjectSession::autoSave() takes an empty File as a sign to write nothing.
    if (!isValidUniqueID(uniqueID) || backupFolder.getFullPathName().isEmpty())
        return {};
    return backupFolder.getChildFile(uniqueID + ".dmx");
}
