#include "app/CProjectFile.h"

#include "core/CEngine.h"
#include "core/CJSONWriter.h"

namespace
{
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
        "          \"bounds\": \"20 18 500 300\",",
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

juce::var CProjectFile::build(const UIState& ui, bool exportOnly)
{
    auto* project = new juce::DynamicObject();
    juce::var result(project);
    project->setProperty("cookie", kCookie);
    project->setProperty("version", kVersion);
    project->setProperty("window", ui.window);
    project->setProperty("fullscreen", ui.fullscreen);
    if (ui.audio.isNotEmpty())
        project->setProperty("audio", ui.audio);
    project->setProperty("audioGain", (double) ui.audioGain);
    CEngine::sharedInstance()->save(project, exportOnly);
    project->setProperty("workspace", ui.workspaces);
    project->setProperty("currentWorkspace", ui.currentWorkspace);
    return result;
}

juce::String CProjectFile::toText(const juce::var& project)
{
    return CJSONWriter::toString(project, false, 5);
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
    return version <= (float) kVersion;
}

juce::var CProjectFile::parse(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    auto size = data.getSize();
    if (size > 0 && data[size - 1] == 0)
        --size;
    const auto text = juce::String::fromUTF8(static_cast<const char*>(data.getData()), (int) size);
    juce::var parsed;
    if (juce::JSON::parse(text, parsed).failed())
        return {};
    return parsed;
}

const juce::String& CProjectFile::getTemplateText()
{
    static const juce::String text = makeTemplateText();
    return text;
}

juce::var CProjectFile::parseTemplate()
{
    return juce::JSON::parse(getTemplateText());
}

bool CProjectFile::isValidUniqueID(const juce::String& id)
{
    return id.length() == 32 && id.containsOnly("0123456789abcdefABCDEF");
}

juce::File CProjectFile::backupFileFor(const juce::File& backupFolder, const juce::String& uniqueID)
{
    if (!isValidUniqueID(uniqueID) || backupFolder.getFullPathName().isEmpty())
        return {};
    return backupFolder.getChildFile(uniqueID + ".dmx");
}
