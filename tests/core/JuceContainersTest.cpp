// The show is built from JUCE's containers (arrays, hash maps, owned arrays, vars, blocks of bytes).
// When memory runs out they must throw std::bad_alloc, as operator new does, and keep what they
// held, so that a load that runs out unwinds to the code that puts the earlier show back. JUCE as
// shipped wrote through the null pointer that malloc returned instead (the patched HeapBlock).

#include "support/AddressSpaceLimit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <new>
#include <string>

namespace
{
/** Counts the live instances, so a test sees whether an object handed to a container leaked. */
struct Probe
{
    Probe() { ++live; }
    ~Probe() { --live; }
    static inline int live = 0;
};

/** What a case finds after the growth that found no memory; null when all is as it should be. */
using Check = std::function<const char*()>;

struct Case
{
    const char* name;
    /** Builds the container at full capacity (memory unlimited) and returns the growth that must
        throw and the check of what the container holds afterwards. */
    std::function<std::pair<std::function<void()>, Check>()> prepare;
};

constexpr int kItems = 4 << 20; // 16 to 32 MB of elements: the next growth needs more than is left
constexpr size_t kHeadroom = 2u << 20;

/** Fills an array with kItems elements and leaves it no room for another. */
template <class Items, class Make>
void fillToCapacity(Items& items, Make make)
{
    for (int i = 0; i < kItems; ++i)
        items.add(make(i));
    items.minimiseStorageOverheads();
}

const Case kCases[] = {
    { "an array of numbers (realloc) keeps its items",
      [] {
          auto items = std::make_shared<juce::Array<int>>();
          fillToCapacity(*items, [](int i) { return i; });
          return std::make_pair(std::function<void()>([items] { items->add(-1); }), Check([items]() -> const char* {
              return items->size() == kItems && items->getFirst() == 0 && items->getLast() == kItems - 1
                         ? nullptr
                         : "the array lost its items";
          }));
      } },
    { "a list of vars (moved into a new block) keeps its items",
      [] {
          auto list = std::make_shared<juce::var>(juce::Array<juce::var>());
          fillToCapacity(*list->getArray(), [](int i) { return juce::var(i); });
          return std::make_pair(std::function<void()>([list] { list->append("one more"); }), Check([list]() -> const char* {
              return list->size() == kItems && (int) (*list)[kItems - 1] == kItems - 1 ? nullptr : "the list lost its items";
          }));
      } },
    { "a hash map's slots that cannot be made (as in every cue's change set)",
      [] {
          return std::make_pair(std::function<void()>([] { juce::HashMap<int, float> map(1 << 26); }),
                                Check([]() -> const char* { return nullptr; }));
      } },
    { "a hash map whose table cannot grow keeps its entries and takes no new one",
      [] {
          // The table grows when it holds more than 1.5 entries a slot; this one is just full.
          auto map = std::make_shared<juce::HashMap<int, int>>(1 << 20);
          const int full = (1 << 20) * 3 / 2;
          for (int i = 0; i < full; ++i)
              map->set(i, i + 1);
          return std::make_pair(std::function<void()>([map, full] { map->set(full, 7); }), Check([map, full]() -> const char* {
              if (map->size() != full || map->contains(full))
                  return "the map counts an entry it could not take";
              for (int i : { 0, full / 2, full - 1 })
                  if ((*map)[i] != i + 1)
                      return "the map lost an entry";
              return nullptr;
          }));
      } },
    { "a block of bytes keeps its bytes",
      [] {
          auto block = std::make_shared<juce::MemoryBlock>((size_t) kItems * 8, false);
          block->fillWith(0x5a);
          return std::make_pair(std::function<void()>([block] { block->setSize(block->getSize() * 2, true); }),
                                Check([block]() -> const char* {
                                    const auto* bytes = static_cast<const char*>(block->getData());
                                    return block->getSize() == (size_t) kItems * 8 && bytes[0] == 0x5a
                                                   && bytes[block->getSize() - 1] == 0x5a
                                               ? nullptr
                                               : "the block lost its bytes";
                                }));
      } },
    { "an owned array deletes the object it could not take",
      [] {
          auto owned = std::make_shared<juce::OwnedArray<Probe>>();
          fillToCapacity(*owned, [](int) { return (Probe*) nullptr; });
          return std::make_pair(std::function<void()>([owned] { owned->add(new Probe()); }), Check([owned]() -> const char* {
              if (Probe::live != 0)
                  return "the object handed over leaked";
              return owned->size() == kItems ? nullptr : "the array changed";
          }));
      } },
};

/** Runs in a child process of its own: builds the container, lets the address space grow by only
    a little, grows the container and ends the child, with exit code 0 when the growth threw
    std::bad_alloc and the container holds what it held, else 1 and the reason on standard error.
    A null pointer written through kills the child with a signal. */
[[noreturn]] void runChild(const Case& c)
{
    auto [grow, check] = c.prepare();
    const char* problem = nullptr;
    if (!limitAddressSpaceGrowth(kHeadroom))
        problem = "the address space could not be limited";
    else
    {
        try
        {
            grow();
            problem = "no exception was thrown";
        }
        catch (const std::bad_alloc&)
        {
            problem = check();
        }
        catch (...)
        {
            problem = "another exception was thrown";
        }
    }
    if (problem != nullptr)
        std::fprintf(stderr, "%s\n", problem);
    std::fflush(stderr);
    _exit(problem == nullptr ? 0 : 1);
}
} // namespace

TEST(JuceContainers, ThrowBadAllocWhenMemoryRunsOutAndKeepWhatTheyHeld)
{
#if !KELVADMX_ADDRESS_SPACE_LIMITS_WORK
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space";
#else
    // Each case in a fresh process (the test binary run again for this case alone): memory that
    // earlier tests freed would let a container grow inside the address space it already has.
    const std::string previousStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(runChild(c), ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, previousStyle);
#endif
}
