#include "core/CProjectStore.h"

#include "core/CEngine.h"
#include "core/CJSONNesting.h"
#include "core/CJSONStreamWriter.h"
#include "core/CRegularFileInputStream.h"
#include "core/CUtil.h"
#include "core/CVarProjectSource.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CChangeData.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"

#include <simdjson.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace od = simdjson::ondemand;

namespace
{
/** simdjson reports memory that ran out as an error code: here it throws, as every other
    allocation of a load does, so the load unwinds to the code that puts the earlier show back
    rather than reading on without what could not be made. */
void throwIfOutOfMemory(simdjson::error_code error)
{
    if (error == simdjson::MEMALLOC)
        throw std::bad_alloc();
}

/** Short texts that recur in every record ("cue", the parameter types) made into juce::Strings
    once per file: each change shares them instead of holding a copy. */
class TextCache
{
public:
    explicit TextCache(bool poolTypes) : types(poolTypes) {}

    juce::String get(std::string_view text)
    {
        for (auto& entry : entries)
            if (entry.first == text)
                return entry.second;
        auto made = types ? CParameterTypePool::intern(text.data(), text.size())
                          : juce::String::fromUTF8(text.data(), (int) text.size());
        if (entries.size() < 32 && text.size() <= 64)
            entries.emplace_back(std::string(text), made);
        return made;
    }

private:
    bool types;
    std::vector<std::pair<std::string, juce::String>> entries;
};

/** A number as juce::JSON reads it: integers whose magnitude fits 31 bits as int, other integers
    as int64, anything with a point or an exponent as double (out of range: infinite). */
bool numberToVar(od::value& v, juce::var& result)
{
    od::number n;
    if (v.get_number().get(n) == simdjson::SUCCESS)
    {
        switch (n.get_number_type())
        {
            case od::number_type::signed_integer:
            {
                const int64_t i = n.get_int64();
                const uint64_t magnitude = i < 0 ? (uint64_t) 0 - (uint64_t) i : (uint64_t) i;
                result = (magnitude >> 31) != 0 ? juce::var((juce::int64) i) : juce::var((int) i);
                return true;
            }
            case od::number_type::unsigned_integer:
                result = (double) n.get_uint64();
                return true;
            case od::number_type::floating_point_number:
                result = n.get_double();
                return true;
        }
    }
    // Numbers simdjson will not hold (1e400, huge integers) read as strtod reads them.
    std::string_view token = v.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    const std::string text(token);
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size())
        return false;
    result = d;
    return true;
}

bool toVar(od::value v, juce::var& result, TextCache* strings = nullptr, int depth = 0);

/** An object as juce::JSON would give it: a repeated key keeps its place and takes the last value. */
bool objectToVar(od::object& object, juce::var& result, TextCache* strings, int depth)
{
    auto* o = new juce::DynamicObject();
    result = juce::var(o);
    for (auto member : object)
    {
        std::string_view key;
        if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty())
            return false;
        juce::var value;
        if (!toVar(member.value(), value, strings, depth + 1))
            return false;
        o->setProperty(juce::Identifier(juce::String::fromUTF8(key.data(), (int) key.size())), value);
    }
    return true;
}

/** A value as juce::JSON would give it; false on malformed input. The On-Demand parser does not
    bound the nesting and this recurses once per level: depth counts the levels above v, and
    anything nested deeper than CJSONNesting::kMaxDepth is refused. */
bool toVar(od::value v, juce::var& result, TextCache* strings, int depth)
{
    if (depth >= CJSONNesting::kMaxDepth)
        return false;
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type)
    {
        case od::json_type::object:
        {
            od::object object;
            return v.get_object().get(object) == simdjson::SUCCESS && objectToVar(object, result, strings, depth);
        }
        case od::json_type::array:
        {
            od::array array;
            if (v.get_array().get(array) != simdjson::SUCCESS)
                return false;
            juce::Array<juce::var> items;
            for (auto element : array)
            {
                od::value item;
                if (element.get(item) != simdjson::SUCCESS)
                    return false;
                juce::var value;
                if (!toVar(item, value, strings, depth + 1))
                    return false;
                items.add(value);
            }
            result = items;
            return true;
        }
        case od::json_type::string:
        {
            std::string_view text;
            if (v.get_string().get(text) != simdjson::SUCCESS || text.find('\0') != std::string_view::npos)
                return false;
            result = strings != nullptr ? strings->get(text) : juce::String::fromUTF8(text.data(), (int) text.size());
            return true;
        }
        case od::json_type::number:
            return numberToVar(v, result);
        case od::json_type::boolean:
        {
            bool b;
            if (v.get_bool().get(b) != simdjson::SUCCESS)
                return false;
            result = b;
            return true;
        }
        case od::json_type::null:
        {
            bool isNull = false;
            if (v.is_null().get(isNull) != simdjson::SUCCESS || !isNull)
                return false;
            result = juce::var();
            return true;
        }
    }
    return false;
}

/** Walks a value the way toVar reads it, without building anything: true when toVar would
    succeed. Nesting is bounded as toVar bounds it. */
bool validate(od::value v, int depth = 0)
{
    if (depth >= CJSONNesting::kMaxDepth)
        return false;
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type)
    {
        case od::json_type::object:
        {
            od::object object;
            if (v.get_object().get(object) != simdjson::SUCCESS)
                return false;
            for (auto member : object)
            {
                std::string_view key;
                if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty() || !validate(member.value(), depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::array:
        {
            od::array array;
            if (v.get_array().get(array) != simdjson::SUCCESS)
                return false;
            for (auto element : array)
            {
                od::value item;
                if (element.get(item) != simdjson::SUCCESS || !validate(item, depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::number:
        {
            juce::var ignored;
            return numberToVar(v, ignored);
        }
        case od::json_type::string:
        {
            std::string_view text;
            return v.get_string().get(text) == simdjson::SUCCESS && text.find('\0') == std::string_view::npos;
        }
        default:
        {
            juce::var ignored;
            return toVar(v, ignored);
        }
    }
}
} // namespace

// ------------------------------------------------------------------------------------------------
/** The file's bytes followed by the zeroed padding simdjson reads past the end. Large files go
    into huge pages: faulting in a hundred megabytes page by page costs more than reading them. */
class PaddedBytes
{
public:
    PaddedBytes() = default;
    ~PaddedBytes() { release(); }
    PaddedBytes(const PaddedBytes&) = delete;
    PaddedBytes& operator=(const PaddedBytes&) = delete;

    /** Throws std::bad_alloc when the memory is not there. */
    void allocate(size_t n)
    {
        release();
        length = n + simdjson::SIMDJSON_PADDING;
        const size_t unit = n >= (8u << 20) ? (2u << 20) : 4096u;
        length = (length + unit - 1) / unit * unit;
        void* p = length < n ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
        {
            length = 0;
            throw std::bad_alloc();
        }
        if (unit > 4096u)
            ::madvise(p, length, MADV_HUGEPAGE);
        block = static_cast<char*>(p);
        used = n;
    }

    bool load(const juce::File& file)
    {
        // Only a regular file, opened without waiting: a FIFO would hold the open (and the project
        // queue behind it) until something wrote to it.
        juce::int64 size = 0;
        const int fd = CRegularFileInputStream::openRegularFile(file, &size);
        if (fd < 0)
            return false;
        bool ok = size >= 0;
        if (ok)
        {
            try
            {
                allocate((size_t) size);
            }
            catch (...)
            {
                ::close(fd);
                throw;
            }
        }
        for (size_t done = 0; ok && done < used;)
        {
            const auto n = ::read(fd, block + done, used - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? (size_t) n : 0;
        }
        ::close(fd);
        return ok;
    }

    const char* data() const { return block; }
    char* writableData() { return block; }

    /** Gives the pages wholly before `end` back to the system: what was read there is not read
        again. Reading them afterwards gives zeros. */
    void dropBefore(const char* end)
    {
        if (block == nullptr || end <= block)
            return;
        const size_t page = 4096;
        const size_t upTo = std::min((size_t) (end - block), length) / page * page;
        if (upTo > dropped)
            ::madvise(block + dropped, upTo - dropped, MADV_DONTNEED);
        dropped = std::max(dropped, upTo);
    }
    size_t size() const { return used; }
    size_t capacity() const { return length; }

    /** Some writers end a file with one zero byte; it is not part of the text. */
    void dropTrailingZero()
    {
        if (used > 0 && block[used - 1] == 0)
            --used;
    }

private:
    void release()
    {
        if (block != nullptr)
            ::munmap(block, length);
        block = nullptr;
        used = length = dropped = 0;
    }

    char* block = nullptr;
    size_t used = 0, length = 0, dropped = 0;
};

struct CProjectStore::Reader
{
    PaddedBytes bytes;
    od::parser parser;
    od::document doc;
    /** The top-level members other than "cuelists", in file order, as juce::JSON reads them. */
    std::vector<std::pair<std::string, juce::var>> members;
    /** The members of the last "cuelists" object: key and the text of the record. */
    struct ListRecord
    {
        std::string key;
        const char* start;
        size_t length;
    };
    std::vector<ListRecord> lists;
    TextCache types { true };
    TextCache strings { false };

    /** The last member with the key, or null. */
    const juce::var* findMember(std::string_view key) const
    {
        for (auto i = members.size(); i-- > 0;)
            if (members[i].first == key)
                return &members[i].second;
        return nullptr;
    }

    /** One pass over the file: every member is checked, the cue lists without building anything,
        so that a bad file is refused before the show is touched. The cue lists are read in a
        second pass over the same parse. */
    juce::Result open()
    {
        members.clear();
        lists.clear();
        od::object root;
        const auto parsed = parser.iterate(bytes.data(), bytes.size(), bytes.capacity()).get(doc);
        throwIfOutOfMemory(parsed);
        if (parsed != simdjson::SUCCESS || doc.get_object().get(root) != simdjson::SUCCESS)
            return juce::Result::fail("The file is not a JSON object");
        for (auto member : root)
        {
            std::string_view key;
            od::value value;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty()
                || member.value().get(value) != simdjson::SUCCESS)
                return juce::Result::fail("The file is not well-formed JSON");
            if (key == "cuelists")
            {
                if (!checkCueLists(value))
                    return juce::Result::fail("The file is not well-formed JSON");
                continue;
            }
            std::pair<std::string, juce::var> entry { std::string(key), {} };
            if (!toVar(value, entry.second, &strings))
                return juce::Result::fail("The file is not well-formed JSON");
            members.push_back(std::move(entry));
        }
        // Text after the object is ignored, as juce::JSON ignores it.

        // The index of the whole file is not needed any more: each cue list is parsed on its own
        // when it is read, and the text before the first is never read again.
        doc = od::document();
        parser = od::parser();
        bytes.dropBefore(lists.empty() ? bytes.data() + bytes.capacity() : lists.front().start);
        return juce::Result::ok();
    }

    /** Checks the "cuelists" member and notes where each list's record lies. A later "cuelists"
        replaces an earlier one, as juce::JSON reads it. */
    bool checkCueLists(od::value value)
    {
        lists.clear();
        od::json_type type;
        if (value.type().get(type) != simdjson::SUCCESS)
            return false;
        if (type != od::json_type::object)
            return validate(value);
        od::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS)
            return false;
        for (auto member : object)
        {
            std::string_view key;
            od::value record;
            const char* start = nullptr;
            const char* end = nullptr;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty()
                || member.value().get(record) != simdjson::SUCCESS || doc.current_location().get(start) != simdjson::SUCCESS
                || !validate(record) || doc.current_location().get(end) != simdjson::SUCCESS || end <= start)
                return false;
            while (end > start && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == '\t'))
                --end;
            lists.push_back({ std::string(key), start, (size_t) (end - start) });
        }
        return true;
    }

    // The cue lists, read as they are parsed ---------------------------------------------------
    void readCueLists(const std::function<CCueListPtr(int id)>& make)
    {
        std::unordered_set<std::string_view> keys;
        // Sized once for the longest list, so that its buffers are made (and paged in) only once.
        size_t longest = 0;
        for (const auto& record : lists)
            longest = std::max(longest, record.length);
        od::parser listParser;
        const auto allocated = listParser.allocate(longest);
        throwIfOutOfMemory(allocated);
        if (allocated != simdjson::SUCCESS) // only a list longer than simdjson can index (4 GB)
            throw std::length_error("a cue list is too long to be read");
        for (const auto& record : lists)
        {
            // A key written twice: its first record is kept (a list read twice would have played
            // its stored cue twice).
            if (!keys.insert(record.key).second)
                continue;
            // Held strongly while it is filled: the registry is not the only owner.
            const auto list = make(parseID(record.key));
            if (list == nullptr)
                continue;
            const size_t capacity = (size_t) (bytes.data() + bytes.capacity() - record.start);
            od::document listDoc;
            od::value value;
            const auto iterated = listParser.iterate(record.start, record.length, capacity).get(listDoc);
            throwIfOutOfMemory(iterated);
            if (iterated == simdjson::SUCCESS && listDoc.get_value().get(value) == simdjson::SUCCESS)
                readCueList(value, *list);
            else
                list->load({}); // not an object: read as a record without members
            bytes.dropBefore(record.start + record.length);
        }
    }

    /** A record's members as juce::JSON reads them, except the one under nestedKey, which is
        handed to readNested as it is reached. */
    template <class ReadNested>
    juce::var readSettings(od::object& record, std::string_view nestedKey, ReadNested&& readNested)
    {
        auto* settings = new juce::DynamicObject();
        juce::var holder(settings);
        for (auto member : record)
        {
            std::string_view key;
            od::value v;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS)
                break;
            if (key == nestedKey)
            {
                readNested(v);
                continue;
            }
            juce::var scalar;
            if (!toVar(v, scalar, &strings))
                break;
            settings->setProperty(juce::Identifier(juce::String::fromUTF8(key.data(), (int) key.size())), scalar);
        }
        return holder;
    }

    void readCueList(od::value value, CCueList& list)
    {
        od::object record;
        if (value.get_object().get(record) != simdjson::SUCCESS)
        {
            list.load({});
            return;
        }
        const juce::ScopedLock pl(list.getPlaybackLock());
        const auto settings = readSettings(record, "cues", [&](od::value cues) {
            list.cues.clear(); // a repeated "cues" replaces the earlier one
            readCues(cues, list);
        });
        list.loadSettingsAndRestore(settings);
    }

    void readCues(od::value value, CCueList& list)
    {
        od::object cues;
        if (value.get_object().get(cues) != simdjson::SUCCESS)
            return;
        // Each key read so far, with its cue (null: a second cue of that ID, dropped). Looked up
        // by hash: a list of a million cues is read in one pass, not in one pass per cue.
        std::unordered_map<std::string_view, CCue*> seen;
        for (auto member : cues)
        {
            std::string_view key;
            od::value v;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS)
                return;
            // A key written twice: its last record counts, as juce::JSON reads it.
            const auto [earlier, isNew] = seen.try_emplace(key, nullptr);
            if (!isNew)
            {
                if (auto* cue = earlier->second)
                {
                    cue->data.items.clear(true);
                    readCue(v, *cue);
                }
                continue;
            }
            auto cue = std::make_unique<CCue>(parseID(key), list.getID());
            readCue(v, *cue);
            // a second cue with the same ID is dropped
            auto* added = cue.get();
            earlier->second = list.cues.add(cue.release()) ? added : nullptr;
        }
    }

    void readCue(od::value value, CCue& cue)
    {
        od::object record;
        if (value.get_object().get(record) != simdjson::SUCCESS)
        {
            cue.load({});
            return;
        }
        const auto settings = readSettings(record, "data", [&](od::value data) {
            cue.data.items.clear(true); // a repeated "data" replaces the earlier one
            readChangeData(data, cue.data);
        });
        cue.loadSettings(settings);
    }

    /** A change-set record as CChangeData::load reads it, built straight into the set. Nothing is
        announced: nobody listens to a cue that is being read. */
    void readChangeData(od::value value, CChangeData& data)
    {
        od::object record;
        if (value.get_object().get(record) != simdjson::SUCCESS)
            return;
        // One place per key, in the order the keys first appear, holding the item of the key's
        // last value (null: that value was no object). A key written twice: the last value counts,
        // in the place of the first, as juce::JSON reads it. The places are looked up by hash and
        // handed to the set once read, so a set of many fixtures is read in one pass.
        std::vector<std::unique_ptr<CChangeDataItem>> places;
        std::unordered_map<std::string_view, size_t> placeOf;
        for (auto member : record)
        {
            std::string_view key;
            od::value v;
            od::json_type type;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS
                || v.type().get(type) != simdjson::SUCCESS)
                break; // what was read so far is kept
            const bool isObject = type == od::json_type::object || type == od::json_type::array;
            const auto [found, isNew] = placeOf.try_emplace(key, places.size());
            if (isNew)
                places.emplace_back();
            auto& item = places[found->second];
            if (!isObject)
            {
                item.reset();
                continue;
            }
            if (item == nullptr)
            {
                item = std::make_unique<CChangeDataItem>();
                item->fixtureID = parseID(key);
            }
            else
            {
                item->changes.clear();
            }
            if (type == od::json_type::object)
                readChanges(v, *item);
        }
        data.items.ensureStorageAllocated(data.items.size() + (int) places.size());
        for (auto& item : places)
            if (item != nullptr)
                data.items.add(item.release());
    }

    void readChanges(od::value value, CChangeDataItem& item)
    {
        od::object changes;
        if (value.get_object().get(changes) != simdjson::SUCCESS)
            return;
        for (auto entry : changes)
        {
            std::string_view key;
            od::value v;
            if (entry.unescaped_key().get(key) != simdjson::SUCCESS || entry.value().get(v) != simdjson::SUCCESS)
                return;
            // a type written twice: the last record counts
            auto& slot = item.changes[types.get(key)];
            slot = std::make_unique<CParameterValueChange>();
            readChange(v, *slot);
        }
    }

    void readChange(od::value value, CParameterValueChange& change)
    {
        juce::var values[CParameterValueChange::kMemberCount];
        const juce::var* members[CParameterValueChange::kMemberCount] = {};
        od::object record;
        if (value.get_object().get(record) == simdjson::SUCCESS)
            for (auto field : record)
            {
                std::string_view key;
                od::value v;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS || field.value().get(v) != simdjson::SUCCESS)
                    break;
                const int m = CParameterValueChange::memberIndex(key.data(), key.size());
                if (m < 0)
                    continue; // not read; skipped by the parser
                if (!toVar(v, values[m], &strings))
                    break;
                members[m] = &values[m];
            }
        change.loadMembers(members);
    }

    static int parseID(std::string_view key)
    {
        return CUtil::parseLeadingInt(juce::String::fromUTF8(key.data(), (int) key.size()));
    }
};

// ------------------------------------------------------------------------------------------------
CProjectStore::CProjectStore() = default;
CProjectStore::~CProjectStore() = default;

namespace
{
void writeMembers(CJSONStreamWriter& out, const juce::var& members)
{
    if (auto* o = members.getDynamicObject())
        for (auto& p : o->getProperties())
            out.writeVar(p.name.toString(), p.value);
}
}

bool CProjectStore::write(juce::OutputStream& stream, CEngine& engine, bool fixturesAndSettingsOnly,
                         const juce::var& leading, const juce::var& trailing, const juce::String& uniqueID)
{
    CJSONStreamWriter out(stream, 5);
    out.beginRoot();
    writeMembers(out, leading);
    engine.save(out, fixturesAndSettingsOnly, uniqueID);
    writeMembers(out, trailing);
    out.endRoot();
    return out.ok();
}

juce::Result CProjectStore::save(const juce::File& target, CEngine& engine, bool fixturesAndSettingsOnly,
                                const juce::var& leading, const juce::var& trailing, bool* replaced,
                                const juce::String& uniqueID)
{
    return CUtil::replaceFileAtomically(target, [&](juce::OutputStream& out) {
        return write(out, engine, fixturesAndSettingsOnly, leading, trailing, uniqueID);
    }, replaced);
}

juce::Result CProjectStore::open(const juce::File& file)
{
    reader.reset();
    parsed.reset();
    auto loaded = std::make_unique<Reader>();
    if (!loaded->bytes.load(file))
        return juce::Result::fail("Unable to read " + file.getFullPathName());
    loaded->bytes.dropTrailingZero();
    return open(std::move(loaded));
}

juce::Result CProjectStore::open(const void* data, size_t size)
{
    reader.reset();
    parsed.reset();
    auto loaded = std::make_unique<Reader>();
    loaded->bytes.allocate(size);
    if (size > 0)
        std::memcpy(loaded->bytes.writableData(), data, size);
    return open(std::move(loaded));
}

juce::Result CProjectStore::open(std::unique_ptr<Reader> loaded)
{
    const auto result = loaded->open();
    if (result.wasOk())
    {
        reader = std::move(loaded);
        return result;
    }
    // What strict JSON refuses but juce::JSON has always read (a trailing comma, as in the
    // "default.dmx" that earlier versions wrote from their new-project template, single quotes, its
    // own escapes) is read as before, through a parsed value.
    juce::var project;
    const auto text = juce::String::fromUTF8(loaded->bytes.data(), (int) loaded->bytes.size());
    loaded.reset();
    // juce::JSON recurses once per level: a file nested too deeply is refused before it parses.
    if (!CJSONNesting::isWithin(text) || juce::JSON::parse(text, project).failed() || !project.isObject()
        || project.isArray())
        return result;
    parsed = std::make_unique<CVarProjectSource>(project);
    parsedProject = project;
    return juce::Result::ok();
}

juce::var CProjectStore::getOtherMembers()
{
    static const char* const engineKeys[] = { "master", "speed", "programmerTime", "cueTime", "projectID",
                                              "projectName", "projectUniqueID", "refreshRate", "settings",
                                              "profiles", "fixtures", "groups", "presets", "effects",
                                              "sequences", "cuelists", "executers", "layouts", "scripts" };
    auto* o = new juce::DynamicObject();
    juce::var result(o);
    if (parsed != nullptr)
    {
        if (auto* all = parsedProject.getDynamicObject())
            for (auto& p : all->getProperties())
                if (std::none_of(std::begin(engineKeys), std::end(engineKeys), [&p](const char* k) { return p.name.toString() == k; }))
                    o->setProperty(p.name, p.value);
        return result;
    }
    if (reader == nullptr)
        return result;
    for (const auto& m : reader->members)
    {
        bool engineKey = false;
        for (auto* k : engineKeys)
            engineKey = engineKey || m.first == k;
        if (!engineKey)
            o->setProperty(juce::Identifier(juce::String::fromUTF8(m.first.data(), (int) m.first.size())), m.second);
    }
    return result;
}

juce::var CProjectStore::getMember(const char* key)
{
    if (parsed != nullptr)
        return parsed->getMember(key);
    if (reader != nullptr)
        if (auto* value = reader->findMember(key))
            return *value;
    return {};
}

void CProjectStore::forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn)
{
    if (parsed != nullptr)
        return parsed->forEachRecord(key, fn);
    // The smaller collections are read as juce::JSON would read them, then visited.
    const auto collection = getMember(key);
    if (auto* object = collection.getDynamicObject())
    {
        const auto& props = object->getProperties();
        for (int i = 0; i < props.size(); ++i)
            fn(CUtil::parseLeadingInt(props.getName(i).toString()), props.getValueAt(i));
    }
}

void CProjectStore::forEachCueList(const std::function<CCueListPtr(int id)>& make)
{
    if (parsed != nullptr)
        parsed->forEachCueList(make);
    else if (reader != nullptr)
        reader->readCueLists(make);
}
