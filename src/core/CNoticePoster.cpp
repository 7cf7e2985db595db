#include "core/CNoticePoster.h"

#include <cerrno>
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
