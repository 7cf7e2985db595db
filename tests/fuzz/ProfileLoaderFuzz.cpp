// libFuzzer target: any bytes as a profile file. A profile that cannot be used is refused with a
// reason; one that loads keeps within its bounds (footprint, cells, gobo pictures and their memory)
// and saves back.
#include "FuzzSupport.h"
#include "core/CJSONNesting.h"
#include "core/CUtil.h"

#include "fixtures/CProfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Parsed as the console's loaders parse a profile: too deep a text is refused before parsing.
    const auto text = CUtil::textFromBytes(data, size);
    juce::var object;
    if (!CJSONNesting::isWithin(text) || juce::JSON::parse(text, object).failed())
        return 0;
    CProfile profile;
    if (profile.loadWithResult(object).failed())
        return 0;
    if (profile.footprint < 1 || profile.footprint > CProfile::kMaxFootprint)
        abort();
    for (int cell = -1; cell <= profile.cells; ++cell)
        profile.getFootPrint(cell);
    for (auto& p : profile.parameters)
        for (float v : { 0.0f, 0.5f, 1.0f })
            p.value2optionIndex(v);
    if (CProfile::pictureBudget().getRemaining() < 0)
        abort();
    profile.save();
    return 0;
}
