#pragma once

#include <array>
#include <atomic>
#include <memory>

namespace Additive
{

/** Hands objects from one installing thread to a real-time thread without
    either waiting for the other.

    The installer builds an object completely and publishes it; the real-time
    side takes the latest one at a moment of its choosing, uses it, and gives
    it back. Objects are created and destroyed only on the installing side:
    one published and replaced before it was taken is deleted by the next
    publish, and what the real-time side gives back is deleted by the next
    publish or collect (and by the destructor).

    Installer calls (publish, collect) must not overlap each other; receiver
    calls (take, giveBack) must not overlap each other. take and giveBack are
    wait-free and never allocate or free.
*/
template <typename T>
class HandOver
{
public:
    HandOver() = default;
    HandOver (const HandOver&) = delete;
    HandOver& operator= (const HandOver&) = delete;

    /** Neither side may be using the object any more. */
    ~HandOver()
    {
        delete pending.exchange (nullptr);
        collect();
    }

    /** Installer side: makes next the object the receiver takes next. An
        earlier one that was never taken is deleted here. */
    void publish (std::unique_ptr<T> next)
    {
        collect();
        delete pending.exchange (next.release(), std::memory_order_acq_rel);
    }

    /** Installer side: deletes what the receiver has given back. */
    void collect()
    {
        for (auto& slot : returned)
            delete slot.exchange (nullptr, std::memory_order_acquire);
    }

    /** Installer side: a published object is waiting to be taken. */
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    /** Receiver side: the object published last, if it has not been taken
        yet, else null. The receiver owns it until it gives it back. While
        the installer has not collected what was given back before, this
        returns null and the object waits for a later call. */
    T* take() noexcept
    {
        // Most calls find nothing: a plain load, no write to the shared line.
        if (pending.load (std::memory_order_relaxed) == nullptr || ! hasRoomToGiveBack())
            return nullptr;

        return pending.exchange (nullptr, std::memory_order_acq_rel);
    }

    /** Receiver side: returns an object from take, for the installer to
        delete. */
    void giveBack (T* used) noexcept
    {
        if (used == nullptr)
            return;

        // take() only hands out an object while a slot is free, and only the
        // receiver fills slots, so one is still free here.
        for (auto& slot : returned)
        {
            if (slot.load (std::memory_order_relaxed) == nullptr)
            {
                slot.store (used, std::memory_order_release);
                return;
            }
        }
    }

private:
    bool hasRoomToGiveBack() const noexcept
    {
        for (const auto& slot : returned)
            if (slot.load (std::memory_order_acquire) == nullptr)
                return true;

        return false;
    }

    std::atomic<T*> pending { nullptr };

    // The installer collects before every publish, so at most two objects
    // (the one installed before and the one just installed) wait here.
    std::array<std::atomic<T*>, 4> returned {};
};

} // namespace Additive
