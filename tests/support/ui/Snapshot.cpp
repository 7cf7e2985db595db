/*
 * Renders a component to an image and, when an environment variable names a folder, saves it there
 * as a PNG.
 */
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
    // getChildFile() takes an absolute path as it is and resolves a relative one against the
    // working directory.
    juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(dir));
    folder.createDirectory();
    const auto file = folder.getChildFile(juce::File::createLegalFileName(name) + ".png");
    // FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // Over the window's background, as the screen shows what a component leaves transparent.
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff1c252c));
        g.drawImageAt(paintToImage(c), 0, 0);
    }
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}
