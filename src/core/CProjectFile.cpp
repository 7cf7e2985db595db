/*
 * Reads and writes a show project as JSON. Opening loads the bytes into one padded buffer, records
 * the text of the top-level members and checks them in full, so that later calls can parse a
 * single member from that buffer. Text that simdjson refuses goes through juce::JSON instead and
 * is served by a CVarProjectSource; after a successful open exactly one of `reader` and `parsed`
 * is set, and the read calls branch on that. Cue lists are built straight into their objects
 * during the parse, while the other collections pass through juce::var. The reads share one
 * parser, so one must end before the next begins.
 */
#include "core/CProjectFile.h"

#include "core/CEngine.h"
#include "core/CJSONStreamWriter.h"
#include "core/CUtil.h"
#include "core/CVarProjectSource.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CChangeData.h"
#include "playback/CCue.h"
#include "playback/CCueList.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace od = simdjson::ondemand;

namespace
{
// The view points into the string's own storage, so it holds only while that string lives
// unchanged.
std::string_view viewOf(const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

/** Short texts that recur in every record ("cue", the parameter types) made into juce::Strings
    once per file: each change shares them instead of holding a copy. */
class TextCache
{
public:
    explicit TextCache(bool poolTypes) : types(poolTypes) {}

    juce::String get(std::string_view text)
    {
        // A linear search, kept short by the limit of 32 entries below. A hit returns a
        // juce::String that shares the stored text by reference count.
        for (auto& entry : entries)
            if (viewOf(entry) == text)
                return entry;
        // With `types` set, a miss goes through the parameter type pool instead of making a
        // separate string here.
        auto made = types ? CParameterTypePool::intern(text.data(), text.size())
                          : juce::String::fromUTF8(text.data(), (int) text.size());
        // The first 32 distinct texts of up to 64 bytes stay for the life of the cache. Later or
        // longer ones are still returned, but made anew on each call, so a file full of different
        // names cannot make the search slow.
        if (entries.size() < 32 && text.size() <= 64)
            entries.push_back(made);
        return made;
    }

private:
    bool types;
    std::vector<juce::String> entries;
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
                // The subtraction is done unsigned because negating the smallest int64 would
                // overflow as a signed value.
                const uint64_t magnitude = i < 0 ? (uint64_t) 0 - (uint64_t) i : (uint64_t) i;
                // 2147483647 shifts to 0 and becomes an int; 2147483648 shifts to 1 and becomes an
                // int64. So does -2147483648: it would fit an int, but its magnitude needs the
                // 32nd bit.
                result = (magnitude >> 31) != 0 ? juce::var((juce::int64) i) : juce::var((int) i);
                return true;
            }
            case od::number_type::unsigned_integer:
                // simdjson reports this type for integers above the int64 range. juce::var has no
                // unsigned 64-bit kind, so the value becomes a double and may lose its lowest
                // digits.
                result = (double) n.get_uint64();
                return true;
            case od::number_type::floating_point_number:
                result = n.get_double();
                return true;
        }
    }
    // Numbers simdjson will not hold (1e400, huge integers) read as strtod reads them.
    std::string_view token = v.raw_json_token();
    // The raw token runs up to the next token and so may carry white space, which would fail the
    // whole-token test below.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    // strtod needs a terminated text, which a view into the file is not.
    const std::string text(token);
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole token must have been used: for "12x" strtod stops at the x, `end` falls short and
    // the value is refused.
    if (text.empty() || end != text.c_str() + text.size())
        return false;
    result = d;
    return true;
}

// Declared ahead because objectToVar and toVar call each other. With `strings` null, texts are
// made directly and no cache is touched.
bool toVar(od::value v, juce::var& result, TextCache* strings = nullptr);

/** An object as juce::JSON would give it: a repeated key keeps its place and takes the last value. */
bool objectToVar(od::object& object, juce::var& result, TextCache* strings)
{
    auto* o = new juce::DynamicObject();
    // `result` takes the reference before the members are read, so a return on a bad member does
    // not leak the object.
    result = juce::var(o);
    for (auto member : object)
    {
        std::string_view key;
        // juce::Identifier does not accept an empty name, so an empty key fails the whole object.
        if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty())
            return false;
        juce::var value;
        if (!toVar(member.value(), value, strings))
            return false;
        o->setProperty(juce::Identifier(juce::String::fromUTF8(key.data(), (int) key.size())), value);
    }
    return true;
}

/** A value as juce::JSON would give it; false on malformed input. Depth is bounded by the
    parser's own limit. */
bool toVar(od::value v, juce::var& result, TextCache* strings)
{
    od::json_type type;
    // Asking for the type does not consume the value. The getters below do, and the parser only
    // moves forward, so a value is read once and in file order.
    if (v.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type)
    {
        case od::json_type::object:
        {
            od::object object;
            return v.get_object().get(object) == simdjson::SUCCESS && objectToVar(object, result, strings);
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
                if (!toVar(item, value, strings))
                    return false;
                items.add(value);
            }
            result = items;
            return true;
        }
        case od::json_type::string:
        {
            std::string_view text;
            // A juce::String ends at its first null character, so a text with one inside would be
            // cut short silently; it is refused instead.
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
            // The type is judged from the first character, so a misspelt word that begins with n
            // also arrives here and has to be refused.
            if (v.is_null().get(isNull) != simdjson::SUCCESS || !isNull)
                return false;
            result = juce::var();
            return true;
        }
    }
    return false;
}

/** Walks a value the way toVar reads it, without building anything: true when toVar would
    succeed. */
bool validate(od::value v)
{
    // simdjson's on-demand parser checks a value when it is read, so finding errors deep in a
    // member takes a visit to the nested values. Objects and arrays are walked here without
    // building them; the leaves are really decoded.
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
                if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty() || !validate(member.value()))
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
                if (element.get(item) != simdjson::SUCCESS || !validate(item))
                    return false;
            }
            return true;
        }
        case od::json_type::number:
        {
            juce::var ignored;
            return numberToVar(v, ignored);
        }
        default:
        {
            juce::var ignored;
            // Strings, booleans and null are decoded by toVar itself, which finds bad escapes and
            // embedded null characters. No cache is passed, so the check does not use up cache
            // places.
            return toVar(v, ignored);
        }
    }
}

template <class Key>
bool containsKey(const std::vector<Key>& keys, std::string_view key)
{
    for (const auto& k : keys)
        if (std::string_view(k) == key)
            return true;
    return false;
}
} // namespace

// ------------------------------------------------------------------------------------------------
struct CProjectFile::Reader
{
    // Owns the text that Member::second points into; it must stay in place as long as `members` is
    // used.
    simdjson::padded_string bytes;
    // Has one document open at a time. A new iterate() ends the previous document and reuses the
    // buffer that holds unescaped keys and strings, so views of those must not be kept across it.
    od::parser parser;
    /** The top-level members in file order: key and the text of an object or array value, or the
        value itself for any other kind (a scalar cannot be parsed on its own as a value). */
    struct Member
    {
        // A copy, because the unescaped key lies in the parser's buffer, which the next iterate()
        // overwrites.
        std::string first;
        // A view into `bytes`. Empty means that the value is in `scalar`; there is no confusion
        // with an empty object or array, whose text still has its two brackets.
        std::string_view second;
        juce::var scalar;
    };
    // Repeated keys are kept here as separate entries; findMember decides which one counts.
    std::vector<Member> members;
    // Separate from `strings`, so that names and other values cannot take the places of the
    // parameter types.
    TextCache types { true };
    TextCache strings { false };

    /** The last member with the key, or null. */
    const Member* findMember(std::string_view key) const
    {
        // Searches from the back, so for the keys a, b, a it returns the third entry, the one
        // juce::JSON would let win.
        for (auto i = members.size(); i-- > 0;)
            if (members[i].first == key)
                return &members[i];
        return nullptr;
    }

    /** The text of the last member with the key when it is an object or an array, else empty. */
    std::string_view find(std::string_view key) const
    {
        auto* m = findMember(key);
        return m != nullptr ? m->second : std::string_view();
    }

    // False with `result` untouched when the member is absent; a stored null gives true and a void
    // value.
    bool memberToVar(const Member* m, juce::var& result)
    {
        if (m == nullptr)
            return false;
        if (m->second.empty())
        {
            result = m->scalar;
            return true;
        }
        return memberToVar(m->second, result);
    }

    /** Parses the text of a member on its own; the bytes after it belong to the padded file. */
    bool iterate(std::string_view text, od::document& doc)
    {
        // simdjson wants its padding readable behind the text. Counted to the end of the padded
        // buffer, a member of 300 bytes at offset 200 in a file of 1000 has 800 bytes plus the
        // padding. Even a member that ends with the file still has the full padding behind it.
        const size_t capacity = (size_t) (bytes.data() + bytes.size() + simdjson::SIMDJSON_PADDING - text.data());
        return parser.iterate(text.data(), text.size(), capacity).get(doc) == simdjson::SUCCESS;
    }

    bool memberToVar(std::string_view text, juce::var& result)
    {
        od::document doc;
        od::value v;
        return !text.empty() && iterate(text, doc) && doc.get_value().get(v) == simdjson::SUCCESS && toVar(v, result, &strings);
    }

    juce::Result open()
    {
        members.clear();
        od::document doc;
        if (parser.iterate(bytes).get(doc) != simdjson::SUCCESS)
            return juce::Result::fail("The file is not JSON");
        od::object root;
        if (doc.get_object().get(root) != simdjson::SUCCESS)
            return juce::Result::fail("The file is not a JSON object");
        for (auto member : root)
        {
            std::string_view key;
            od::value value;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || key.empty()
                || member.value().get(value) != simdjson::SUCCESS)
                return juce::Result::fail("The file is not well-formed JSON");
            Member entry { std::string(key), {}, {} };
            std::string_view text;
            od::json_type type;
            if (value.type().get(type) != simdjson::SUCCESS)
                return juce::Result::fail("The file is not well-formed JSON");
            simdjson::error_code error;
            if (type == od::json_type::object)
            {
                od::object o;
                // raw_json() steps over the whole object by matching its brackets and returns its
                // text; what lies between them is not checked until the second loop.
                error = value.get_object().get(o);
                if (!error)
                    error = o.raw_json().get(text);
            }
            else if (type == od::json_type::array)
            {
                od::array a;
                error = value.get_array().get(a);
                if (!error)
                    error = a.raw_json().get(text);
            }
            else
                error = toVar(value, entry.scalar, &strings) ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
            if (error)
                return juce::Result::fail("The file is not well-formed JSON");
            entry.second = text;
            members.push_back(std::move(entry));
        }
        // Text after the object is ignored, as juce::JSON ignores it.
        // Every member is checked before the show is touched: a bad file changes nothing.
        for (const auto& m : members)
        {
            if (m.second.empty())
                continue;
            // A separate loop, because iterate() on the shared parser would end the document that
            // the first loop was still walking. Scalars need no second look: toVar has already
            // decoded them.
            od::document memberDoc;
            od::value v;
            if (!iterate(m.second, memberDoc) || memberDoc.get_value().get(v) != simdjson::SUCCESS || !validate(v))
                return juce::Result::fail("The file is not well-formed JSON");
        }
        return juce::Result::ok();
    }

    // The cue lists, read as they are parsed ---------------------------------------------------
    void readCueLists(const std::function<CCueList*(int id)>& make)
    {
        const auto text = find("cuelists");
        od::document doc;
        od::object lists;
        if (text.empty() || !iterate(text, doc) || doc.get_object().get(lists) != simdjson::SUCCESS)
            return;
        // These views lie in the parser's buffer and hold while `doc` is open. For the same reason
        // `make` must not read from this project file: that would start another document in the
        // middle of the walk.
        std::vector<std::string_view> keys;
        for (auto member : lists)
        {
            std::string_view key;
            od::value value;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(value) != simdjson::SUCCESS)
                return;
            // A key written twice: its first record is kept (a list read twice would have played
            // its stored cue twice).
            if (containsKey(keys, key))
                continue;
            keys.push_back(key);
            // When `make` returns null the record is left unread, and the parser steps over it on
            // the way to the next key.
            if (auto* list = make(parseID(key)))
                readCueList(value, *list);
        }
    }

    void readCueList(od::value value, CCueList& list)
    {
        od::object record;
        if (value.get_object().get(record) != simdjson::SUCCESS)
        {
            list.load({});
            return;
        }
        // Held until the settings are loaded and restored, so a thread that takes the playback
        // lock does not meet a list with part of its cues.
        const juce::ScopedLock pl(list.getPlaybackLock());
        auto* settings = new juce::DynamicObject();
        // Holds the reference that keeps `settings` alive, and deletes it on return.
        const juce::var settingsHolder(settings);
        for (auto member : record)
        {
            std::string_view key;
            od::value v;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS)
                break;
            // Cues are built directly from the parser and left out of `settings`, so no juce::var
            // tree of a whole cue list is made.
            if (key == "cues")
            {
                list.cues.clear(); // a repeated "cues" replaces the earlier one
                readCues(v, list);
                continue;
            }
            juce::var scalar;
            // A value that cannot be read ends the loop, not the load: the settings gathered so
            // far are still applied below.
            if (!toVar(v, scalar, &strings))
                break;
            settings->setProperty(juce::Identifier(juce::String::fromUTF8(key.data(), (int) key.size())), scalar);
        }
        // Comes after the loop so that the cues are present when the list restores its state,
        // wherever "cues" stands in the record.
        list.loadSettingsAndRestore(settingsHolder);
    }

    void readCues(od::value value, CCueList& list)
    {
        od::object cues;
        if (value.get_object().get(cues) != simdjson::SUCCESS)
            return;
        struct Seen
        {
            std::string_view key;
            // Null when the list did not take the cue. A repeat of that key is then skipped rather
            // than read into a cue that was not kept.
            CCue* cue;
        };
        // Repeats are found by the key's text, not by its ID. Two different keys that parse to the
        // same ID are two cues, and the second one is refused by the list.
        std::vector<Seen> seen;
        for (auto member : cues)
        {
            std::string_view key;
            od::value v;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS)
                return;
            // A key written twice: its last record counts, as juce::JSON reads it.
            auto earlier = std::find_if(seen.begin(), seen.end(), [key](const Seen& s) { return s.key == key; });
            if (earlier != seen.end())
            {
                if (earlier->cue != nullptr)
                {
                    // readCue empties the data only when it meets a "data" member. Without this, a
                    // last record that has none would keep the changes of the earlier one.
                    earlier->cue->data.items.clear(true);
                    readCue(v, *earlier->cue);
                }
                continue;
            }
            // The cue is filled before it is added, so the list receives it complete.
            auto* cue = new CCue(parseID(key), list.getID());
            readCue(v, *cue);
            // a second cue with the same ID is dropped
            seen.push_back({ key, list.cues.add(cue) ? cue : nullptr });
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
        auto* settings = new juce::DynamicObject();
        const juce::var settingsHolder(settings);
        for (auto member : record)
        {
            std::string_view key;
            od::value v;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS)
                break;
            if (key == "data")
            {
                // Lets a repeated "data" replace the earlier one, and gives readChangeData the
                // empty set it relies on when it works out positions.
                cue.data.items.clear(true);
                readChangeData(v, cue.data);
                continue;
            }
            juce::var scalar;
            if (!toVar(v, scalar, &strings))
                break;
            settings->setProperty(juce::Identifier(juce::String::fromUTF8(key.data(), (int) key.size())), scalar);
        }
        // Gets the members other than "data", also when the loop stopped early at a value it could
        // not read.
        cue.loadSettings(settingsHolder);
    }

    /** A change-set record as CChangeData::load reads it, built straight into the set. Nothing is
        announced: nobody listens to a cue that is being read. */
    void readChangeData(od::value value, CChangeData& data)
    {
        od::object record;
        if (value.get_object().get(record) != simdjson::SUCCESS)
            return;
        // One entry for each distinct key in file order, including those without an item, so that
        // a later repeat can be put where the key first stood.
        struct Seen
        {
            int id;
            std::string_view key;
            CChangeDataItem* item; // null: the member's value was not an object
        };
        std::vector<Seen> seen;
        for (auto member : record)
        {
            std::string_view key;
            od::value v;
            od::json_type type;
            if (member.unescaped_key().get(key) != simdjson::SUCCESS || member.value().get(v) != simdjson::SUCCESS
                || v.type().get(type) != simdjson::SUCCESS)
                return;
            const int id = parseID(key);
            // An array counts as an object here: it gets an item, but readChanges is not called
            // for it, so the item has no changes.
            const bool isObject = type == od::json_type::object || type == od::json_type::array;

            // A key written twice: the last value counts, in the place of the first, as juce::JSON
            // reads it.
            size_t place = seen.size();
            // `place` stays at seen.size() when the key is new. The ID is compared first, which
            // spares most of the text comparisons.
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i].id == id && seen[i].key == key)
                    place = i;
            CChangeDataItem* item = nullptr;
            if (place < seen.size())
            {
                item = seen[place].item;
                if (item != nullptr && !isObject)
                {
                    // The last value is not an object, so the item made for the earlier one goes.
                    // The entry in `seen` stays with a null item and keeps the place for a third
                    // occurrence.
                    data.items.removeObject(item);
                    seen[place].item = nullptr;
                    continue;
                }
                if (item == nullptr && isObject)
                {
                    int index = 0;
                    // The position is the number of earlier keys that have an item. With 1 an
                    // object, 2 a number, 3 an object and then 2 again as an object, `place` is 1
                    // and one earlier item is counted, so the new item goes between those of 1 and
                    // 3.
                    for (size_t i = 0; i < place; ++i)
                        index += seen[i].item != nullptr ? 1 : 0;
                    item = data.items.insert(index, new CChangeDataItem());
                    item->fixtureID = id;
                    seen[place].item = item;
                }
                // The last value replaces the earlier one whole; without this the changes of both
                // would be merged.
                if (item != nullptr)
                    item->changes.clear();
            }
            else
            {
                if (isObject)
                {
                    item = data.items.add(new CChangeDataItem());
                    item->fixtureID = id;
                }
                seen.push_back({ id, key, item });
            }
            if (item != nullptr && type == od::json_type::object)
                readChanges(v, *item);
        }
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
            // A new change, so that members set by an earlier record of the same type do not show
            // through where the last record leaves them out.
            slot = std::make_unique<CParameterValueChange>();
            readChange(v, *slot);
        }
    }

    void readChange(od::value value, CParameterValueChange& change)
    {
        juce::var values[CParameterValueChange::kMemberCount];
        // A null pointer means that the record lacks the member, which is different from a member
        // whose value is null.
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
                // A repeated member is read into the same slot, so its last value counts.
                members[m] = &values[m];
            }
        // Called even when the value was not an object, then with null pointers throughout. The
        // pointers lead into the local array and end with this call, so loadMembers must copy what
        // it keeps.
        change.loadMembers(members);
    }

    // Uses the same CUtil function as forEachRecord, so a key gives the same ID on both ways of
    // reading.
    static int parseID(std::string_view key)
    {
        return CUtil::parseLeadingInt(juce::String::fromUTF8(key.data(), (int) key.size()));
    }
};

// ------------------------------------------------------------------------------------------------
CProjectFile::CProjectFile() = default;
// Defined here because a unique_ptr can delete a Reader only where that type is complete.
CProjectFile::~CProjectFile() = default;

namespace
{
// Writes nothing when `members` is not an object, so a caller with nothing to add can pass a void
// value.
void writeMembers(CJSONStreamWriter& out, const juce::var& members)
{
    if (auto* o = members.getDynamicObject())
        for (auto& p : o->getProperties())
            out.writeVar(p.name.toString(), p.value);
}
}

bool CProjectFile::write(juce::OutputStream& stream, CEngine& engine, bool fixturesAndSettingsOnly,
                         const juce::var& leading, const juce::var& trailing)
{
    CJSONStreamWriter out(stream, 5);
    out.beginRoot();
    writeMembers(out, leading);
    engine.save(out, fixturesAndSettingsOnly);
    writeMembers(out, trailing);
    out.endRoot();
    // Asked after the root is closed, so that a failure on the last bytes counts too.
    return out.ok();
}

juce::Result CProjectFile::save(const juce::File& target, CEngine& engine, bool fixturesAndSettingsOnly,
                                const juce::var& leading, const juce::var& trailing)
{
    return CUtil::replaceFileAtomically(target, [&](juce::OutputStream& out) {
        return write(out, engine, fixturesAndSettingsOnly, leading, trailing);
    });
}

juce::Result CProjectFile::open(const juce::File& file)
{
    // The previous project is dropped before the new file is looked at. After a failed open
    // neither source is set, and the read calls find nothing instead of old data.
    reader.reset();
    parsed.reset();
    auto loaded = std::make_unique<Reader>();
    if (simdjson::padded_string::load(file.getFullPathName().toStdString()).get(loaded->bytes) != simdjson::SUCCESS)
        return juce::Result::fail("Unable to read " + file.getFullPathName());
    return open(std::move(loaded));
}

juce::Result CProjectFile::open(const void* data, size_t size)
{
    reader.reset();
    parsed.reset();
    auto loaded = std::make_unique<Reader>();
    // padded_string copies the data and adds the padding, so the caller may free its buffer after
    // the call.
    loaded->bytes = simdjson::padded_string(static_cast<const char*>(data), size);
    return open(std::move(loaded));
}

juce::Result CProjectFile::open(std::unique_ptr<Reader> loaded)
{
    const auto result = loaded->open();
    if (result.wasOk())
    {
        // Kept only once the whole check has passed, so the later reads work on members already
        // known to be well formed.
        reader = std::move(loaded);
        return result;
    }
    // What strict JSON refuses but juce::JSON has always read (a trailing comma, as in the built-in
    // new-project template, single quotes, its own escapes) is read as before, through a parsed
    // value.
    juce::var project;
    const auto text = juce::String::fromUTF8(loaded->bytes.data(), (int) loaded->bytes.size());
    // `text` is a copy of its own, so the file's buffer can be freed before juce::JSON builds its
    // tree.
    loaded.reset();
    // When this attempt fails as well, the caller gets the message of the strict reader.
    if (juce::JSON::parse(text, project).failed() || !project.isObject() || project.isArray())
        return result;
    parsed = std::make_unique<CVarProjectSource>(project);
    parsedProject = project;
    return juce::Result::ok();
}

juce::var CProjectFile::getOtherMembers()
{
    // The members the engine handles itself. A key that is not in this list is handed to the
    // caller as another member, so it must follow what the engine saves.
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
    // With no project open the result is an empty object, not a void value.
    if (reader == nullptr)
        return result;
    for (const auto& m : reader->members)
    {
        bool engineKey = false;
        for (auto* k : engineKeys)
            engineKey = engineKey || m.first == k;
        juce::var value;
        // Members come in file order, and setProperty replaces an earlier value, so the last of a
        // repeated key counts here as in findMember.
        if (!engineKey && reader->memberToVar(&m, value))
            o->setProperty(juce::Identifier(juce::String::fromUTF8(m.first.data(), (int) m.first.size())), value);
    }
    return result;
}

juce::var CProjectFile::getMember(const char* key)
{
    if (parsed != nullptr)
        return parsed->getMember(key);
    juce::var value;
    if (reader != nullptr)
        reader->memberToVar(reader->findMember(key), value);
    // Void when the key is absent or nothing is open, which the caller cannot tell from a stored
    // null.
    return value;
}

void CProjectFile::forEachRecord(const char* key, const std::function<void(int id, const juce::var& record)>& fn)
{
    if (parsed != nullptr)
        return parsed->forEachRecord(key, fn);
    // The smaller collections are read as juce::JSON would read them, then visited.
    const auto collection = getMember(key);
    // An absent collection, or one that is not an object, leads to no calls of `fn`. `collection`
    // keeps the properties alive during the visit.
    if (auto* object = collection.getDynamicObject())
    {
        const auto& props = object->getProperties();
        for (int i = 0; i < props.size(); ++i)
            fn(CUtil::parseLeadingInt(props.getName(i).toString()), props.getValueAt(i));
    }
}

// Unlike forEachRecord, this hands out no records: `make` supplies the list for an ID, and the
// reader fills that list while it parses.
void CProjectFile::forEachCueList(const std::function<CCueList*(int id)>& make)
{
    if (parsed != nullptr)
        parsed->forEachCueList(make);
    else if (reader != nullptr)
        reader->readCueLists(make);
}
