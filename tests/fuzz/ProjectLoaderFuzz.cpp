// libFuzzer target: any bytes as a project file, read as the console opens one. The reader must
// refuse what is not JSON, the loader skip what it cannot use, and neither crash, hang or leak;
// saving afterwards (as a stream and as a tree) and rendering must work on whatever was loaded.
// The XML texts the console's window reads from a project (the audio setup, the tables' headers) go
// through the reader it uses, and what that lets through through JUCE's own reader, as a header's
// restore does. Nothing is sent: the project's output settings are not loaded, and every output is
// switched off.
#include "FuzzSupport.h"
#include "core/CProjectStore.h"
#include "core/CXmlText.h"

namespace
{
/** The file as the engine reads it, without its output settings (addresses, serial device names). */
class WithoutOutputSettings : public CProjectSource
{
public:
    explicit WithoutOutputSettings(CProjectSource& s) : source(s) {}
    juce::var getMember(const char* key) override
    {
        return juce::String(key) == "settings" ? juce::var() : source.getMember(key);
    }
    void forEachRecord(const char* key, const std::function<void(int, const juce::var&)>& fn) override
    {
        source.forEachRecord(key, fn);
    }
    void forEachCueList(const std::function<CCueListPtr(int)>& make) override { source.forEachCueList(make); }

private:
    CProjectSource& source;
};

void readXmlTexts(const juce::var& members)
{
    CXmlText::parse(members["audio"].toString());
    if (auto* workspaces = members["workspace"].getArray())
        for (auto& workspace : *workspaces)
            if (auto* panels = workspace["panel"].getArray())
                for (auto& panel : *panels)
                    juce::parseXML(CXmlText::bounded(panel["header"].toString()));
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CProjectStore file;
    if (file.open(data, size).failed())
        return 0;
    readXmlTexts(file.getOtherMembers());
    auto& engine = *CEngine::sharedInstance();
    engine.clearAll();
    WithoutOutputSettings source(file);
    engine.load(source);
    fuzz::switchOutputsOff(engine);
    juce::MemoryOutputStream text;
    CProjectStore::write(text, engine, false);
    auto* saved = new juce::DynamicObject();
    juce::var holder(saved);
    engine.save(saved, false);
    engine.renderTick(0);
    fuzz::deliverPendingNowAndThen();
    return 0;
}
