/*
 * Lends a shared set of threads to analyses through a list of posted jobs; one mutex guards the
 * list, its counters and the threads. run() posts a job, works on the caller's own task, then has
 * close() withdraw the job and wait for its helpers. Each pool thread loops in serve(), taking
 * jobs from openJob(). forEach() builds on run(), with caller and helpers drawing indices from one
 * counter.
 */
#include "additive/analysis/AnalysisPool.h"

#include <atomic>
#include <exception>
#include <system_error>

namespace Additive
{

namespace
{
    // More helpers than this are never made, whatever an analysis asks for.
    constexpr std::size_t maxThreads = 256;
}

std::shared_ptr<AnalysisPool> AnalysisPool::shared()
{
    // Thread-safe one-time construction; released when the library goes,
    // after the last analysis that holds it.
    static const std::shared_ptr<AnalysisPool> pool = std::make_shared<AnalysisPool>();
    return pool;
}

AnalysisPool::~AnalysisPool()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    jobPosted.notify_all();

    // Joined without the lock, which each waking thread must take to see stopping.
    for (auto& thread : threads)
        thread.join();
}

std::size_t AnalysisPool::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return threads.size();
}

void AnalysisPool::grow (std::size_t wanted)
{
    // Called with the lock held. A system that refuses another thread
    // leaves the analyses the threads there are: the callers work anyway.
    try
    {
        while (threads.size() < std::min (wanted, maxThreads))
            threads.emplace_back ([this] { serve(); });
    }
    catch (const std::system_error&)
    {
    }
}

AnalysisPool::Job* AnalysisPool::openJob()
{
    // The oldest job with room wins. joined never falls, so a job wanting 3 helpers is entered at
    // most 3 times.
    for (auto& job : jobs)
        if (! job.closed && job.joined < job.wanted)
            return &job;

    return nullptr;
}

void AnalysisPool::serve()
{
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        Job* job = nullptr;
        jobPosted.wait (held, [this, &job] { return stopping || (job = openJob()) != nullptr; });

        if (stopping)
            return;

        // Counted before unlocking, so close() cannot erase the job while this thread still uses
        // it.
        ++job->joined;
        ++job->active;
        held.unlock();
        (*job->task)();
        held.lock();
        --job->active;
        helperLeft.notify_all();
    }
}

void AnalysisPool::close (Job& job, std::unique_lock<std::mutex>& held)
{
    // Set before the wait gives up the lock, or another helper could join meanwhile.
    job.closed = true;
    helperLeft.wait (held, [&job] { return job.active == 0; });

    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        if (&*it == &job)
        {
            jobs.erase (it);
            break;
        }
}

void AnalysisPool::run (std::size_t helpers, const std::function<void()>& helperTask,
                        const std::function<void()>& callerTask)
{
    if (helpers == 0)
    {
        callerTask();
        return;
    }

    std::unique_lock<std::mutex> held (lock);
    grow (helpers);
    jobs.push_back ({ &helperTask, helpers });
    Job& job = jobs.back();
    held.unlock();
    jobPosted.notify_all();

    try
    {
        callerTask();
    }
    catch (...)
    {
        // Helpers may still be using the caller's locals, so they must leave before the stack
        // unwinds.
        held.lock();
        close (job, held);
        throw;
    }

    held.lock();
    close (job, held);
}

void AnalysisPool::forEach (std::size_t helpers, std::size_t count, const std::function<void (std::size_t)>& body)
{
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex failureLock;
    std::exception_ptr failure;

    const std::function<void()> work = [&] {
        try
        {
            // With count 3, draws 0 to 2 run the body and a draw of 3 ends the loop.
            for (std::size_t i; ! failed && (i = next++) < count;)
                body (i);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (failureLock);

            if (failure == nullptr)
                failure = std::current_exception();

            failed = true;
        }
    };

    // The caller takes a share too: 5 indices need at most 4 helpers.
    run (std::min (helpers, count > 0 ? count - 1 : 0), work, work);

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

} // namespace Additive
