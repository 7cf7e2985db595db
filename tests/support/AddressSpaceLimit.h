#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

/** Lets this process's address space grow by only `headroomBytes` beyond its size now, so that
    memory runs out for real: malloc and mmap fail once the rest is taken. Meant for a forked child
    (the limit is never lifted); a sanitizer's reserved shadow memory makes it meaningless there.
    False when the limit could not be set. */
inline bool limitAddressSpaceGrowth(size_t headroomBytes)
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages == 0)
        return false;
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = (rlim_t) (pages * (unsigned long long) sysconf(_SC_PAGESIZE) + headroomBytes);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVADMX_ADDRESS_SPACE_LIMITS_WORK 0
#else
#define KELVADMX_ADDRESS_SPACE_LIMITS_WORK 1
#endif
