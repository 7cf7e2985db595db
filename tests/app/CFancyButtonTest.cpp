/*
 * Paints a CFancyButton into an image and compares single pixels with the expected colours, at
 * rest, pressed and under the mouse. The two state flags go straight to paintButton through
 * draw(), so no mouse event is needed, and darkest() boils a picture down to one brightness that
 * tells dark text from grey.
 */
#include "app/CFancyButton.h"
#include "support/ui/UITest.h"

namespace
{
class FancyButtonTest : public UITest
{
protected:
    juce::Image draw(CFancyButton& button, bool highlighted, bool down)
    {
        juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g(image);
        button.paintButton(g, highlighted, down);
        return image;
    }

    /** The darkest pixel brightness in the text's middle band. */
    static float darkest(const juce::Image& image)
    {
        float result = 1.0f;
        // For the 120 by 60 button this scans rows 20 to 39 and columns 10 to 109, which keeps the
        // dark foot and the side outline from being mistaken for text.
        for (int y = image.getHeight() / 3; y < image.getHeight() * 2 / 3; ++y)
            for (int x = 10; x < image.getWidth() - 10; ++x)
                result = juce::jmin(result, image.getPixelAt(x, y).getBrightness());
        return result;
    }
};
}

TEST_F(FancyButtonTest, DrawsItsAmberLayers)
{
    CFancyButton button("Go");
    button.setSize(120, 60);
    EXPECT_EQ(button.getButtonText(), "Go");
    writeSnapshot(button, "FancyButton");

    const auto normal = draw(button, false, false);
    const int mid = 60;
    EXPECT_EQ(normal.getPixelAt(mid, 0).getARGB(), 0xfff0daa2u) << "light top edge";
    EXPECT_EQ(normal.getPixelAt(mid, 59).getARGB(), 0xff1c252cu) << "dark foot";
    EXPECT_EQ(normal.getPixelAt(mid, 57).getARGB(), 0xffa78733u) << "amber shadow";
    const auto top = normal.getPixelAt(mid, 3);
    EXPECT_NEAR(top.getRed(), 0xe1, 3);
    EXPECT_NEAR(top.getGreen(), 0xb6, 3);

    // Only the down flag differs from the picture at rest, so a changed pixel comes from pressing
    // alone.
    const auto down = draw(button, false, true);
    const auto pressedTop = down.getPixelAt(mid, 3);
    EXPECT_NEAR(pressedTop.getRed(), 0xc7, 3) << "the darker gradient while pressed";
    EXPECT_NE(down.getPixelAt(0, 30).getARGB(), normal.getPixelAt(0, 30).getARGB()) << "the thin outline";

    EXPECT_LT(darkest(normal), 0.25f) << "dark text at rest";
    EXPECT_GT(darkest(draw(button, true, false)), 0.4f) << "grey text under the mouse";
}
