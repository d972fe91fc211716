#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Additive
{

/** Threads that help analyses, shared by every analysis in the process.

    Made once and kept, so that a short analysis does not pay for starting
    threads: the threads wait idle between analyses. An analysis asks for
    helpers with run(); the pool grows to the largest number any one analysis
    asked for, on the asking thread (a loader's, never the audio thread).
    Several analyses may run at once: each gets the helpers that are free,
    and the caller always works on its own task too, so an analysis advances
    even when every helper is busy with another one.
*/
class AnalysisPool
{
public:
    /** The process's pool, made on first use. Whoever holds it keeps it
        alive, so a pool is never destroyed under a running analysis. */
    static std::shared_ptr<AnalysisPool> shared();

    AnalysisPool() = default;

    /** Joins the (idle) threads. */
    ~AnalysisPool();

    AnalysisPool (const AnalysisPool&) = delete;
    AnalysisPool& operator= (const AnalysisPool&) = delete;

    /** Runs callerTask on the calling thread while up to helpers threads of
        the pool each run helperTask once, and returns when all of them have
        returned: no helper is inside helperTask afterwards, and none enters
        it once callerTask has returned. A helper that was busy elsewhere may
        not join at all, so the tasks must share the work out between them
        (helperTask may find none left). helperTask must not throw;
        callerTask may, and its exception leaves run() only once the helpers
        are out. */
    void run (std::size_t helpers, const std::function<void()>& helperTask, const std::function<void()>& callerTask);

    /** Calls body (index) for every index in [0, count), on the calling
        thread and up to helpers of the pool, in no particular order, and
        returns when all calls have; re-throws the first exception of any
        call, once the others have stopped. */
    void forEach (std::size_t helpers, std::size_t count, const std::function<void (std::size_t)>& body);

    /** The pool's threads so far. */
    std::size_t size() const;

private:
    struct Job
    {
        const std::function<void()>* task;
        std::size_t wanted;
        std::size_t joined = 0;
        std::size_t active = 0;
        bool closed = false;
    };

    void grow (std::size_t threads);
    void serve();
    Job* openJob();
    void close (Job& job, std::unique_lock<std::mutex>& held);

    mutable std::mutex lock;
    std::condition_variable jobPosted;
    std::condition_variable helperLeft;
    std::list<Job> jobs;
    std::vector<std::thread> threads;
    bool stopping = false;
};

} // namespace Additive
