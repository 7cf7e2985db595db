#pragma once

#include <atomic>
#include <mutex>

/** Holds the one instance of a service that every thread asks for, many times per tick. Once the
    instance exists, finding it takes no lock; the mutex only serialises creating and deleting it,
    so asking for the instance inside any other lock never orders that lock against creation.

    The instance clears the holder from its destructor (`clear(this)`): while it is being destroyed,
    callers still find it, as its parts expect while they shut down. */
template <typename Type>
class CSingletonHolder
{
public:
    /** The instance, built on first use. */
    Type* get()
    {
        if (auto* existing = instance.load(std::memory_order_acquire))
            return existing;
        const std::lock_guard<std::mutex> guard(mutex);
        if (instance.load(std::memory_order_relaxed) == nullptr)
            instance.store(new Type(), std::memory_order_release);
        return instance.load(std::memory_order_relaxed);
    }

    /** The instance if it exists, else null. */
    Type* getWithoutCreating() const { return instance.load(std::memory_order_acquire); }

    /** Deletes the instance if there is one. */
    void deleteInstance()
    {
        Type* toDelete = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            toDelete = instance.load(std::memory_order_relaxed);
        }
        delete toDelete;
    }

    /** Called by the instance's destructor. */
    void clear(const Type* dying)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (instance.load(std::memory_order_relaxed) == dying)
            instance.store(nullptr, std::memory_order_release);
    }

private:
    std::mutex mutex;
    std::atomic<Type*> instance { nullptr };
};
