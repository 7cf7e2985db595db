#include "core/CSettings.h"

#include "core/CDialogService.h"
#include "core/CSingletonHolder.h"
#include "core/CUtil.h"
#include "core/CXmlText.h"
#include "platform/SettingsFolder.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
CSingletonHolder<CSettings> instance;

// The format JUCE's PropertiesFile writes.
constexpr const char* kFileTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

juce::String systemError()
{
    return juce::String(std::strerror(errno));
}

/** The file's bytes. Opened without blocking, so that a FIFO or a device is refused by what it
    is rather than waited on; only a regular file within the size bound is read. */
juce::Result readBytes(const juce::File& file, juce::MemoryBlock& bytes)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return juce::Result::fail("it cannot be opened (" + systemError() + ")");
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return juce::Result::fail("it cannot be examined (" + systemError() + ")");
    if (!S_ISREG(info.st_mode))
        return juce::Result::fail("it is not a regular file");
    if (info.st_size > CSettings::kMaxFileBytes)
        return juce::Result::fail("it is larger than " + juce::String(CSettings::kMaxFileBytes / (1024 * 1024)) + " MB");

    bytes.setSize((size_t) info.st_size);
    size_t done = 0;
    while (done < bytes.getSize())
    {
        const auto n = ::read(fd, static_cast<char*>(bytes.getData()) + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return juce::Result::fail("it cannot be read (" + systemError() + ")");
        if (n == 0)
            break;
        done += (size_t) n;
    }
    bytes.setSize(done);
    return juce::Result::ok();
}

/** True when JUCE's one-line writer would write a line break in the tree: in an element right
    after a text, which it writes as if lines were on, that holds elements or wraps its attributes.
    The tree is bounded in depth. */
bool breaksALine(const juce::XmlElement& tree)
{
    std::vector<const juce::XmlElement*> pending { &tree };
    while (!pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        bool afterText = false;
        for (auto* child : element->getChildIterator())
        {
            if (child->isTextElement())
            {
                afterText = true;
                continue;
            }
            if (afterText && (child->getFirstChildElement() != nullptr || child->getNumAttributes() > 1))
                return true;
            afterText = false;
            pending.push_back(child);
        }
    }
    return false;
}

/** The values in the file's text, as JUCE's PropertiesFile reads them: a VALUE's first child,
    written on one line, else its "val" attribute; the last of two equal names wins. */
juce::Result readValues(const juce::MemoryBlock& bytes, std::map<juce::String, juce::String>& values)
{
    juce::String error;
    const auto root = CXmlText::parse(static_cast<const char*>(bytes.getData()), bytes.getSize(), &error,
                                      CXmlText::eDocumentTypeRefused);
    if (root == nullptr)
        return juce::Result::fail("it is no readable XML (" + error + ")");
    if (!root->hasTagName(kFileTag))
        return juce::Result::fail("it holds no settings");

    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    // JUCE writes an element that follows text as if lines were on, with the one-line format's
    // null line break, and crashes where it breaks a line. Such a value is written with empty line
    // breaks: it gets white space between elements.
    auto emptyLines = oneLine;
    emptyLines.newLineChars = "";
    for (auto* e : root->getChildWithTagNameIterator(kValueTag))
    {
        const auto name = e->getStringAttribute(kNameAttribute);
        if (name.isEmpty())
            continue;
        auto* child = e->getFirstChildElement();
        if (child == nullptr)
            values[name] = e->getStringAttribute(kValueAttribute);
        else
            values[name] = child->toString(breaksALine(*child) ? emptyLines : oneLine);
    }
    return juce::Result::ok();
}

/** A name beside `file` that nothing has yet. */
juce::File freeNameBeside(const juce::File& file)
{
    for (int n = 1; n < 1000; ++n)
    {
        const auto candidate = file.getSiblingFile(file.getFileName() + ".damaged"
                                                   + (n == 1 ? juce::String() : "-" + juce::String(n)));
        struct stat info {};
        if (::lstat(candidate.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
    return {};
}

/** Where writing `file` goes: the file, or where it leads when it is a symbolic link, so that a
    settings file the operator keeps elsewhere stays there. Fails for links that form a loop. */
juce::Result writeTarget(const juce::File& file, juce::File& target)
{
    target = file;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        if (::lstat(target.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISLNK(info.st_mode))
            return juce::Result::ok();
        const auto next = target.getLinkedTarget();
        if (next == target)
            return juce::Result::fail(target.getFileName().quoted() + " is a link that cannot be read");
        target = next;
    }
    return juce::Result::fail(file.getFileName().quoted() + " is a link in a loop of links");
}

/** Writes the bytes to `target` through a temporary file beside it, renamed over it, so that a
    failed write leaves the old file whole. The reason, for the operator, when it fails. */
juce::Result writeAtomically(const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    struct stat info {};
    if (::stat(folder.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISDIR(info.st_mode))
        return juce::Result::fail("it is a file, not a folder");
    if (!folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return juce::Result::fail("it cannot be created (" + made.getErrorMessage() + ")");
    }

    const auto temp = CUtil::temporaryFileFor(target);
    const auto tempPath = temp.getFullPathName();
    const int fd = ::open(tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return juce::Result::fail("no file can be written there (" + systemError() + ")");
    auto failed = [&](const juce::String& what) {
        const auto reason = what + " (" + systemError() + ")";
        ::unlink(tempPath.toRawUTF8());
        return juce::Result::fail(reason);
    };
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC;
            const auto result = failed("the file cannot be written");
            ::close(fd);
            return result;
        }
        done += (size_t) n;
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        errno = syncError;
    if (!synced || !closed)
        return failed("the file cannot be written");
    if (::rename(tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failed("the file cannot be replaced");
    return juce::Result::ok();
}

/** Tells the operator once the message loop runs: the settings are first read while the console
    starts, before its window and the dialog service that shows boxes are there. */
void report(const juce::String& text)
{
    auto show = [text] { CDialogService::get().showMessage("KelvaDMX", text); };
    if (!juce::MessageManager::callAsync(show))
        show(); // no message loop: the silent service writes it to standard error
}
} // namespace

juce::File CSettings::settingsFolder()
{
    return SettingsFolder::get();
}

CSettings::CSettings() : juce::PropertySet(false), file(settingsFolder().getChildFile("settings.xml"))
{
    load();
}

CSettings::~CSettings()
{
    saveIfNeeded();
    stopTimer();
    instance.clear(this);
}

void CSettings::load()
{
    // Nothing there yet (a first start, or a link to a file not yet written): the defaults, and
    // the first save makes the file.
    struct stat info {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return;

    juce::MemoryBlock bytes;
    std::map<juce::String, juce::String> values;
    auto result = readBytes(file, bytes);
    if (result.wasOk())
        result = readValues(bytes, values);
    if (result.wasOk())
    {
        // One insertion of the whole set: set() for each entry looks through all before it.
        const juce::ScopedLock sl(getLock());
        getAllProperties().addMap(values);
        return;
    }

    auto text = "The settings file " + file.getFullPathName().quoted() + " could not be read: "
                + result.getErrorMessage() + ". The console starts with the default settings";
    const auto aside = freeNameBeside(file);
    juce::String notMoved = "no free name beside it";
    if (aside != juce::File())
        notMoved = ::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0
                       ? juce::String()
                       : systemError();
    if (notMoved.isEmpty())
    {
        movedAside = aside;
        text << "; the file is kept as " << aside.getFileName().quoted() << ".";
    }
    else
    {
        // Writing the settings would replace the file: it is left as it is, and nothing is saved.
        keepFileUnwritten = true;
        text << " and will not save them; the file could not be moved aside (" << notMoved << ").";
    }
    report(text);
}

void CSettings::propertyChanged()
{
    const juce::ScopedLock sl(getLock());
    if (keepFileUnwritten)
        return;
    needsWriting = true;
    startTimer(kMillisecondsBeforeSaving);
}

void CSettings::timerCallback()
{
    saveIfNeeded();
}

bool CSettings::saveIfNeeded()
{
    const juce::ScopedLock sl(getLock());
    return !needsWriting || save();
}

bool CSettings::save()
{
    const juce::ScopedLock sl(getLock());
    stopTimer();

    juce::XmlElement doc(kFileTag);
    const auto& properties = getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* e = doc.createNewChildElement(kValueTag);
        const auto& value = properties.getAllValues()[i];
        e->setAttribute(kNameAttribute, properties.getAllKeys()[i]);
        // A value that holds XML is written as XML, as JUCE's PropertiesFile writes it; CXmlText
        // decides, as values come from the file too. An element first, after white space: a path
        // or an address is text.
        const auto start = value.trimStart();
        std::unique_ptr<juce::XmlElement> xml;
        if (start.startsWithChar('<')
            && (juce::CharacterFunctions::isLetter(start[1]) || start[1] == '_' || start[1] == ':'))
            xml = CXmlText::parse(value, nullptr, CXmlText::eDocumentTypeRefused);
        if (xml != nullptr)
            e->addChildElement(xml.release());
        else
            e->setAttribute(kValueAttribute, value);
    }
    juce::MemoryOutputStream text;
    doc.writeTo(text, {});

    juce::File target;
    auto written = writeTarget(file, target);
    if (written.wasOk())
        written = writeAtomically(target, text.getData(), text.getDataSize());
    if (written.failed())
    {
        // Told once for a run of failures, not at every change: the values stay in memory, and
        // the next change tries again.
        if (!writeFailureReported)
            report("The settings cannot be saved in the folder " + target.getParentDirectory().getFullPathName().quoted()
                   + ": " + written.getErrorMessage()
                   + ".\nChanged settings last only until the console quits; each change tries again.");
        writeFailureReported = true;
        return false;
    }
    writeFailureReported = false;
    needsWriting = false;
    return true;
}

CSettings* CSettings::sharedInstance()
{
    return instance.get();
}

void CSettings::deleteInstance()
{
    instance.deleteInstance();
}

juce::File CSettings::profileFolder()
{
    const auto path = getValue("profileFolder");
    if (path.isNotEmpty() && juce::File::isAbsolutePath(path))
    {
        juce::File f(path);
        if (f.exists())
            return f;
    }
    auto folder = settingsFolder().getChildFile("profile");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File CSettings::projectBackUpFolder()
{
    auto folder = settingsFolder().getChildFile("backup");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}
