#include "output/CScriptGuard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

const char* const CScriptGuard::kStackReason = "The script was stopped: it nests calls too deeply";
const char* const CScriptGuard::kMemoryReason = "The script was stopped: it takes too much memory";

namespace
{
/** Bytes of the stack watched for a job that goes past its bound. */
constexpr size_t kBandBytes = 64 * 1024;
constexpr uint64_t kBandPattern = 0x6b656c7661646d78ull;

/** The process's resident memory in bytes, or -1. */
juce::int64 residentBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128] = {};
    const auto n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    char* end = nullptr;
    std::strtoll(text, &end, 10); // total size
    const long long pages = std::strtoll(end, nullptr, 10);
    return (juce::int64) pages * (juce::int64) ::sysconf(_SC_PAGESIZE);
}
}

class CScriptGuard::Worker : public juce::Thread
{
public:
    explicit Worker(const juce::String& name) : juce::Thread(name, kStackBytes)
    {
        startThread();
        started.wait(-1);
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        jobReady.signal();
        stopThread(-1);
    }

    void run() override
    {
        pthread_attr_t attributes;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            pthread_attr_getstack(&attributes, &low, &size);
            pthread_attr_destroy(&attributes);
        }
        stackLow = reinterpret_cast<uintptr_t>(low);
        if (size > kStopAfterStackBytes + 4 * kBandBytes)
        {
            bandEnd = (stackLow + size - kStopAfterStackBytes) & ~(uintptr_t) 7;
            bandStart = bandEnd - kBandBytes;
        }
        fillBand();
        threadID = juce::Thread::getCurrentThreadId();
        started.signal();

        while (!threadShouldExit())
        {
            if (!jobReady.wait(-1) || threadShouldExit())
                continue;
            (*job)();
            if (bandTouched())
            {
                releaseUnusedStack();
                fillBand();
            }
            jobDone.signal();
        }
    }

    /** True when anything has written into the watched part of the stack. Reads another
        thread's stack, frames and their sanitizer red zones included. */
    __attribute__((no_sanitize("address"))) bool bandTouched() const
    {
        for (uintptr_t a = bandStart; a < bandEnd; a += sizeof(uint64_t))
            if (*reinterpret_cast<const volatile uint64_t*>(a) != kBandPattern)
                return true;
        return false;
    }

    std::mutex callers;
    juce::WaitableEvent jobReady, jobDone;
    const std::function<void()>* job = nullptr;
    std::atomic<juce::Thread::ThreadID> threadID { nullptr };

private:
    __attribute__((no_sanitize("address"))) void fillBand()
    {
        for (uintptr_t a = bandStart; a < bandEnd; a += sizeof(uint64_t))
            *reinterpret_cast<volatile uint64_t*>(a) = kBandPattern;
    }

    /** Hands the pages a deep job used back to the system; they read as zeros when used again. */
    void releaseUnusedStack()
    {
        const auto page = (uintptr_t) ::sysconf(_SC_PAGESIZE);
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        const uintptr_t from = (stackLow + page - 1) & ~(page - 1);
        const uintptr_t to = (here - 256 * 1024) & ~(page - 1);
        if (stackLow != 0 && to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }

    juce::WaitableEvent started;
    uintptr_t stackLow = 0, bandStart = 0, bandEnd = 0;
};

CScriptGuard::CScriptGuard(const juce::String& threadName) : worker(std::make_unique<Worker>(threadName)) {}

CScriptGuard::~CScriptGuard() = default;

juce::Result CScriptGuard::checkScript(const juce::String& script)
{
    const char* p = script.toRawUTF8();
    if (script.getNumBytesAsUTF8() > (size_t) kMaxScriptBytes)
        return juce::Result::fail("The script is longer than " + juce::String(kMaxScriptBytes / 1024) + " KB");

    const auto isWordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
               || (unsigned char) c >= 0x80;
    };
    const auto tooManyOperators = [] {
        return juce::Result::fail("The script puts more than " + juce::String(kMaxPrefixOperators)
                                  + " prefix operators in a row");
    };
    int depth = 0;
    // Prefix operators before one value: white space, comments and opening brackets go between
    // them, anything else ends the row.
    int prefixOperators = 0;
    while (*p != 0)
    {
        const char c = *p++;
        if (c == '!' || c == '-' || c == '+' || c == '~')
        {
            if (++prefixOperators > kMaxPrefixOperators)
                return tooManyOperators();
            continue;
        }
        if (isWordChar(c))
        {
            const char* word = p - 1;
            while (isWordChar(*p))
                ++p;
            if (p - word == 6 && std::strncmp(word, "typeof", 6) == 0)
            {
                if (++prefixOperators > kMaxPrefixOperators)
                    return tooManyOperators();
            }
            else
                prefixOperators = 0;
            continue;
        }
        const bool betweenOperators = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == '['
                                      || c == '{' || (c == '/' && (*p == '/' || *p == '*'));
        if (!betweenOperators)
            prefixOperators = 0;

        if (c == '"' || c == '\'')
        {
            while (*p != 0 && *p != c)
                p += (*p == '\\' && p[1] != 0) ? 2 : 1;
            if (*p != 0)
                ++p;
        }
        else if (c == '/' && *p == '/')
        {
            while (*p != 0 && *p != '\n')
                ++p;
        }
        else if (c == '/' && *p == '*')
        {
            const char* end = std::strstr(p + 1, "*/");
            p = end != nullptr ? end + 2 : p + std::strlen(p);
        }
        else if (c == '(' || c == '[' || c == '{')
        {
            if (++depth > kMaxNesting)
                return juce::Result::fail("The script nests brackets more than " + juce::String(kMaxNesting)
                                          + " levels deep");
        }
        else if (c == ')' || c == ']' || c == '}')
        {
            depth = juce::jmax(0, depth - 1);
        }
    }
    return juce::Result::ok();
}

void CScriptGuard::checkEvaluatedText(juce::JavascriptEngine& engine)
{
    engine.setCodeCheck(checkScript);
}

juce::String CScriptGuard::run(const std::function<void()>& job, juce::JavascriptEngine* engine)
{
    if (juce::Thread::getCurrentThreadId() == worker->threadID.load())
    {
        job();
        return {};
    }

    const std::lock_guard<std::mutex> serial(worker->callers);
    const juce::int64 baseline = residentBytes();
    juce::String reason;
    worker->job = &job;
    worker->jobReady.signal();
    while (!worker->jobDone.wait(1))
    {
        if (reason.isNotEmpty())
            continue;
        if (worker->bandTouched())
            reason = kStackReason;
        else if (baseline >= 0 && residentBytes() - baseline > kMaxMemoryGrowthBytes)
            reason = kMemoryReason;
        if (reason.isNotEmpty() && engine != nullptr)
            engine->stop();
    }
    worker->job = nullptr;
    return reason;
}

bool CScriptGuard::isScriptFunction(const juce::var& value)
{
    // The interpreter's own typeof, taken from an engine that no script has touched: it tells the
    // interpreter's function objects from plain objects, which C++ cannot name.
    static const juce::var::NativeFunction typeOf = [] {
        const juce::JavascriptEngine pristine;
        return pristine.getRootObjectProperties()["typeof"].getNativeFunction();
    }();
    if (!value.isObject() || value.isMethod() || typeOf == nullptr)
        return false;
    const juce::var::NativeFunctionArgs args({}, &value, 1);
    return typeOf(args).toString() == "function";
}

juce::var CScriptGuard::callFunction(juce::JavascriptEngine& engine, const juce::Identifier& function,
                                     const juce::var::NativeFunctionArgs& args, juce::Result* result)
{
    if (result != nullptr)
        *result = juce::Result::ok();
    // Only a function of the root is called. The interpreter would otherwise search every object
    // the script holds, and every object those hold, for a method of that name: a script whose
    // objects refer to each other (o.me = o) would send that search round for ever.
    const juce::var held = engine.getRootObjectProperties()[function];
    if (!isScriptFunction(held))
        return juce::var::undefined();
    // Without a "this" the interpreter calls the root's function directly, with no search.
    return engine.callFunction(function, juce::var::NativeFunctionArgs({}, args.arguments, args.numArguments), result);
}
