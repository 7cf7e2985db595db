// libFuzzer target: any bytes as a GDTF file, read for the mode choice (texts, thumbnail, modes)
// and converted, mode by mode, into profiles that must load. The mutator keeps the zip valid most
// of the time: it unpacks the archive, mutates one member (the description more often than the
// pictures), sometimes drops, doubles or renames one, and packs it again, stored, so that the
// fuzzer sees the description's text as it is.
#include "FuzzSupport.h"

#include "fixtures/CProfile.h"

#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{
juce::File input;

struct Member
{
    juce::String name;
    juce::MemoryBlock data;
};

bool unpack(const uint8_t* data, size_t size, std::vector<Member>& members)
{
    juce::MemoryInputStream in(data, size, false);
    juce::ZipFile zip(in);
    if (zip.getNumEntries() <= 0 || zip.getNumEntries() > 64)
        return false;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> stream(zip.createStreamForEntry(i));
        if (stream == nullptr)
            return false;
        Member m { zip.getEntry(i)->filename, {} };
        juce::MemoryOutputStream out(m.data, false);
        if (out.writeFromInputStream(*stream, (juce::int64) size * 4 + 65536) < 0)
            return false;
        out.flush();
        members.push_back(std::move(m));
    }
    return true;
}

juce::MemoryBlock pack(const std::vector<Member>& members)
{
    juce::ZipFile::Builder builder;
    for (auto& m : members)
        builder.addEntry(new juce::MemoryInputStream(m.data, true), 0, m.name, juce::Time(2024, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    std::vector<Member> members;
    if (random() % 16 == 0 || !unpack(data, size, members))
        return LLVMFuzzerMutate(data, size, maxSize);

    auto pick = [&]() -> size_t {
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i].name.equalsIgnoreCase("description.xml") && random() % 4 != 0)
                return i;
        return random() % members.size();
    };
    const size_t chosen = pick();
    switch (random() % 16)
    {
        case 0: // drop a member
            members.erase(members.begin() + (long) chosen);
            break;
        case 1: // a second member of the same name
            members.push_back(members[chosen]);
            break;
        case 2: // another name, perhaps one the importer looks for
        {
            static const char* const names[] = { "description.xml", "thumbnail.png", "wheels/gobo1.png", "../x.png", "" };
            members[chosen].name = names[random() % 5];
            break;
        }
        default:
        {
            auto& block = members[chosen].data;
            const size_t used = block.getSize();
            const size_t room = juce::jmax<size_t>(used + 1024, juce::jmin<size_t>(maxSize, used * 2));
            block.ensureSize(room, true);
            const size_t n = LLVMFuzzerMutate(static_cast<uint8_t*>(block.getData()), used, room);
            block.setSize(n);
            break;
        }
    }

    const auto packed = pack(members);
    if (packed.getSize() > maxSize || packed.getSize() == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, packed.getData(), packed.getSize());
    return packed.getSize();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialise();
    input = juce::File(fuzz::scratchPath()).getChildFile("input.gdtf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!input.replaceWithData(data, size))
        return 0;
    const auto info = CProfile::loadGDTFInfo(input);
    const int modes = juce::jmin(info.modeNames.size(), 4);
    for (int mode = -1; mode < modes; ++mode)
    {
        CProfile profile(input, 1, mode);
        if (profile.footprint > CProfile::kMaxFootprint)
            abort();
        profile.save();
    }
    return 0;
}
