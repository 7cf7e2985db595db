#include "core/CRegularFileInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CRegularFileInputStream::isRegularFile(const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat(file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG(info.st_mode);
}

int CRegularFileInputStream::openRegularFile(const juce::File& file, juce::int64* size)
{
    if (!isRegularFile(file))
        return -1;
    // O_NONBLOCK: should a FIFO have taken the file's place since the check, the open returns at
    // once instead of waiting for a writer. Reads of a regular file are not affected by it.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    if (size != nullptr)
        *size = (juce::int64) info.st_size;
    return fd;
}

CRegularFileInputStream::CRegularFileInputStream(const juce::File& file)
{
    fd = openRegularFile(file, &length);
    if (fd < 0)
        length = 0;
}

CRegularFileInputStream::~CRegularFileInputStream()
{
    if (fd >= 0)
        ::close(fd);
}

int CRegularFileInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (fd < 0 || maxBytesToRead <= 0)
        return 0;
    for (;;)
    {
        const auto n = ::pread(fd, destBuffer, (size_t) maxBytesToRead, (off_t) position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        position += n;
        return (int) n;
    }
}

bool CRegularFileInputStream::setPosition(juce::int64 newPosition)
{
    // As a file stream: a position past the end reads nothing.
    position = juce::jmax((juce::int64) 0, newPosition);
    return true;
}
