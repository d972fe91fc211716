#pragma once

#include "instrument/loading/SampleAnalyzer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <mutex>
#include <optional>

/** The whole life of a sample load in one place: the request, the analysis
    job on the loader's own thread, superseding, the report and the install.
    Requests return at once, so a host's thread never waits for an analysis
    unless it asks to (waitUntilIdle).

    States (under one lock):
    - idle: no request waits and no job runs. The thread sleeps, waking every
      100 ms to free the sounds the audio thread has given back.
    - running: the job runs the current request. A newer request waits as the
      next one and cancels the job at its next check (while reading, and
      between the steps); a still newer one replaces it.

    When a job ends, its result is handed to the client (installed) only if
    no newer request is waiting and the job was not cancelled, so only the
    newest request is ever installed; then the next request runs, or the
    loader is idle again. A failed load is handed on with no partials (the
    instrument falls silent) after the feedback has named the file and the
    reason; a cancelled one (superseded, or a long sample the user declined)
    changes nothing.

    Feedback: a request made where the user can be asked (the message thread
    with a display, not waited for) gets asynchronous boxes for the
    long-sample question and for failures; every other one logs failures as
    one line and loads long samples without asking.
*/
class SampleLoader : private juce::Thread
{
public:
    struct Request
    {
        juce::String path;
        double resolution = 40.0;
        bool reverse = false;
        bool asksUser = false;   // boxes for the long-sample question and failures

        /** A project's copy of the sample, read when the file cannot be. */
        std::shared_ptr<const SampleCopy> fallbackCopy;
    };

    /** How a load that is installed ended. */
    struct Result
    {
        bool failed = false;

        /** The copy a project saves with this sound (null: none). */
        std::shared_ptr<const SampleCopy> copy;

        /** The sound came from the project's copy: the file could not be read. */
        bool fromCopy = false;
    };

    /** What the loader hands on, on its own thread. */
    class Client
    {
    public:
        virtual ~Client() = default;

        /** The newest request has loaded (partials, possibly none) or failed
            (no partials): install them. The client may take the partials. */
        virtual void loadFinished (const Request& request, const Result& result, Additive::PartialList& partials) = 0;

        /** Frees what the audio thread has given back and what the last
            load replaced. */
        virtual void freeRetiredSounds() = 0;
    };

    /** What a window shows of the loads. */
    struct Status
    {
        bool busy = false;
        juce::String path;          ///< the file of the newest load requested, running or last ended
        juce::String phase;         ///< the running job's step ("Reading file...", ...)
        double readProgress = 0.0;  ///< how much of the file the running job has read
        juce::String failure;       ///< why the last load that ended failed; empty if it did not
        bool missing = false;       ///< it failed for want of the file, with no copy to read instead
        bool fromCopy = false;      ///< the last installed sound came from the project's copy
    };

    explicit SampleLoader (Client& client);

    /** Cancels what runs and waits for the job to stop (an analysis under
        way finishes first). */
    ~SampleLoader() override;

    /** Loads request on the loader's thread, superseding any earlier one
        not yet installed. Returns at once. If the thread cannot be started,
        the load fails at once, on this thread, for that reason. */
    void request (const Request& request);

    /** Waits until every request made so far has ended (installed, failed or
        superseded); false if timeoutMs (-1: no limit) ran out first. */
    bool waitUntilIdle (int timeoutMs = -1);

    bool isBusy() const;
    Status getStatus() const;

    /** True where a load may ask the user: on the message thread, with a
        display. */
    static bool canAskUser();

    /** The job, for tests and benchmarks. */
    SampleAnalyzer& getAnalyzer() noexcept { return analyzer; }

private:
    void run() override;
    void runJob (const Request& job);
    void finish (const Request& job, bool failed);
    bool hasNewerRequest() const;

    Client& client;
    SampleAnalyzer analyzer;

    mutable std::mutex lock;
    std::condition_variable wakeUp, idle;
    std::optional<Request> next;   // the newest request not yet started
    bool jobRunning = false;
    std::optional<Request> current;
    juce::String lastFailure;
    juce::String lastPath;
    bool lastMissing = false;
    bool lastFromCopy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoader)
};
