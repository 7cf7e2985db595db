#include "support/ui/Snapshot.h"

#include <cstdlib>

juce::Image paintToImage(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

void writeSnapshot(juce::Component& c, const juce::String& name)
{
    const char* dir = std::getenv("KELVADMX_SNAPSHOT_DIR");
    if (dir == nullptr || *dir == 0 || c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(dir));
    folder.createDirectory();
    const auto file = folder.getChildFile(juce::File::createLegalFileName(name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(paintToImage(c), out);
}
