#pragma once

#include "instrument/loading/SampleAnalyzer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

/** One sample load, run on a thread of its own, that owns everything it
    uses: its request, its analyzer (and so its reader), its cancel flag and
    the slot its result is reported in. SampleLoader shares it with that
    thread and collects the result when it is done.

    A read from a stalled network or FUSE mount may block for ever, and a
    thread blocked in one cannot be joined: the loader then gives the job
    up, detaches its thread and goes on. The job never touches the loader or
    its client, so an abandoned one harms nothing: whenever its read
    returns, it sees that it was cancelled and ends, freeing what it owns
    (the last owner frees the job). The feedback it talks to is its own too:
    a log line, or boxes posted to the message thread.
*/
class LoadJob
{
public:
    /** asksUser: boxes for the long-sample question and failures, instead of
        log lines. */
    LoadJob (SampleAnalyzer::Request request, bool asksUser);

    /** Runs the analysis; on the job's own thread, once. */
    void run();

    /** Ends the run at its next cancel check; a cancelled job reports
        nothing. Any thread. */
    void cancel() noexcept { cancelled = true; }
    bool isCancelled() const noexcept { return cancelled.load(); }

    /** Waits up to timeoutMs for run() to end; true if it has. */
    bool waitUntilDone (int timeoutMs);

    /** How long the run has been waiting in one file operation (opening or
        a read), in milliseconds; 0 while it is not in one. */
    double getMillisecondsInFileCall() const { return analyzer.getMillisecondsInFileCall(); }

    /** What the run made; only once waitUntilDone has returned true. */
    SampleAnalyzer::Result& getResult() noexcept { return result; }

    /** The step and read progress of the run, for a window. Any thread. */
    const SampleAnalyzer& getAnalyzer() const noexcept { return analyzer; }

private:
    const SampleAnalyzer::Request request;
    const bool asksUser;
    SampleAnalyzer analyzer;
    std::atomic<bool> cancelled { false };

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    SampleAnalyzer::Result result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadJob)
};
