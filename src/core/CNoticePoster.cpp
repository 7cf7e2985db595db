#include "core/CNoticePoster.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <utility>

CNoticePoster::CNoticePoster(std::function<void()> p) : post(std::move(p))
{
    sem_init(&requests, 0, 0);
    thread = std::thread([this] { run(); });
}

CNoticePoster::~CNoticePoster()
{
    stopping = true;
    sem_post(&requests);
    thread.join();
    sem_destroy(&requests);
}

void CNoticePoster::request() noexcept
{
    sem_post(&requests);
}

void CNoticePoster::run()
{
    // Real-time just below the render timer, where the system allows it: the post allocates, and a
    // thread preempted inside the allocator keeps the allocator's lock of whichever thread's memory
    // it touches (a queue storage that another thread grew, say) from a thread that may hold a lock
    // the render waits for. The render did the post itself at its own priority before.
    sched_param param {};
    param.sched_priority = juce::jmax(1, sched_get_priority_max(SCHED_RR) / 2 - 1);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    juce::Thread::setCurrentThreadName("notice poster");
    for (;;)
    {
        while (sem_wait(&requests) != 0 && errno == EINTR)
        {
        }
        if (stopping.load())
            return;
        // Requests that came while the last call ran are served by this one.
        while (sem_trywait(&requests) == 0)
        {
        }
        if (stopping.load())
            return;
        post();
    }
}
