#pragma once

#include "instrument/loading/SampleAnalyzer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class LoadJob;

/** The whole life of a sample load in one place: the request, the analysis
    job on the loader's own thread, superseding, the report and the install.
    Requests return at once, so a host's thread never waits for an analysis
    unless it asks to (waitUntilIdle).

    States (under one lock):
    - idle: no request waits and no job runs. The thread sleeps, waking every
      100 ms to free the sounds the audio thread has given back, and when a
      change of the settings has settled.
    - running: the job runs the current request on a thread of its own
      (LoadJob), which this one waits for. A newer request waits as the
      next one and cancels the job at its next check (while reading, and
      between the steps); a still newer one replaces it.

    A job cancelled (by a newer request, or by stop) while it has waited
    stuckReadMs in one file operation (a read from a stalled mount may never
    return) is given up: its thread is detached and ends on its own
    whenever the read returns, touching nothing but what it owns, so a
    later request loads, and the loader stops, while it still hangs.

    A change of the analysis settings (settingsChanged, from any thread, the
    audio thread's included) settles for settleMs: once no change has come
    for that long, the loader asks the client for a request of the settings
    as they are then (settledRequest) and runs it, unless it is the newest
    request already made. settleNow skips the wait, for offline rendering.

    A rebuild (requestRebuild) has the client make the voices' sound again
    on this thread, between loads, so that it never overlaps an install.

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
class SampleLoader
{
public:
    struct Request
    {
        juce::String path;
        double resolution = 40.0;
        bool reverse = false;
        bool restoresAttacks = false; // SampleAnalyzer::Request::restoresAttacks
        bool measuresNoiseInGaps = true; // SampleAnalyzer::Request::measuresNoiseInGaps
        bool asksUser = false;   // boxes for the long-sample question and failures

        /** A project's copy of the sample, read when the file cannot be. */
        std::shared_ptr<const SampleCopy> fallbackCopy;

        /** The client's numbering of what it loads when it asked: a load
            finishing under another numbering (its zone renumbered meanwhile)
            is dropped by the client. */
        std::uint64_t numbering = 0;
    };

    /** What the loader hands on, on its own thread. */
    class Client
    {
    public:
        virtual ~Client() = default;

        /** The newest request has loaded (partials, possibly none) or failed
            (no partials): install it. The client may take the result's
            partials. */
        virtual void loadFinished (const Request& request, SampleAnalyzer::Result& result) = 0;

        /** The voices' sound is to be made again for the playback rate the
            client holds now (rebuildSound was asked for). */
        virtual void rebuildSound() = 0;

        /** Frees what the audio thread has given back and what the last
            load replaced. */
        virtual void freeRetiredSounds() = 0;

        /** A request of the current settings, once their changes have
            settled. */
        virtual Request settledRequest() = 0;
    };

    /** The loads in progress, for a window: how the installed sound ended
        is the client's. */
    struct Status
    {
        bool busy = false;
        juce::String path;          ///< the file of the newest load requested, while one is under way
        juce::String phase;         ///< the running job's step ("Reading file...", ...)
        double readProgress = 0.0;  ///< how much of the file the running job has read
        bool settling = false;      ///< a change of the settings waits to settle
    };

    /** How long the analysis settings must stay unchanged before they are
        analysed: a knob's drag or a host's ramp makes one analysis. */
    static constexpr int settleMs = 250;

    explicit SampleLoader (Client& client);

    /** Stops the loader (see stop). */
    ~SampleLoader();

    /** Cancels what runs, waits for the job to stop (an analysis under way
        ends at its next cancel check; one stuck on its file is given up
        after stuckReadMs) and takes no more requests: after this, nothing is handed
        to the client. */
    void stop();

    /** Drops the request waiting and cancels the one running, if any, so
        that nothing more is handed to the client until the next request
        (a zone that is no more). Returns at once. */
    void cancel();

    /** Loads request on the loader's thread, superseding any earlier one
        not yet installed. Returns at once. If the thread cannot be started,
        the load fails at once, on this thread, for that reason. */
    void request (const Request& request);

    /** The analysis settings have changed: a request of them follows once
        they have settled. Any thread: wait-free, takes no lock. The
        loader's thread runs from the first request or rebuild. */
    void settingsChanged() noexcept;

    /** The settings are about to be read for a request: the changes made
        so far need no settling. Any thread. */
    void settingsTaken() noexcept { settlePending.store (false); }

    /** Ends the settling of a change now, if one waits: true if one did,
        after which waitUntilIdle waits for its load too. Not for the audio
        thread, offline rendering aside. */
    bool settleNow();

    /** Has the client's rebuildSound called on the loader's thread, after
        the job running now, if any. Returns at once. */
    void requestRebuild();

    /** Waits until every request made so far has ended (installed, failed or
        superseded); false if timeoutMs (-1: no limit) ran out first. */
    bool waitUntilIdle (int timeoutMs = -1);

    bool isBusy() const;
    Status getStatus() const;

    /** True where a load may ask the user: on the message thread, with a
        display. */
    static bool canAskUser();

private:
    /** Starts the thread unless it runs; false if it cannot be started.
        lock must be held. */
    bool startThreadLocked();
    void run();
    void runJob (const Request& job);

    /** Waits for the job to end; false when it was given up, cancelled
        while blocked in a file operation. */
    bool waitForJob (LoadJob& job);
    void failToStart (const Request& request);
    void reportThreadFailure (const Request& request);

    /** How long a cancelled job may stay in one file operation before it
        is given up: far longer than a chunk takes from a live disk or
        network, short enough for closing an instance. */
    static constexpr double stuckReadMs = 250.0;

    /** A settled change's request, if it is due; lock must not be held.
        True if the loader's loop has work from it. */
    bool takeSettledChange();
    bool isSettleDue() const noexcept;
    std::chrono::milliseconds timeToSettle() const noexcept;

    Client& client;

    mutable std::mutex lock;
    std::condition_variable wakeUp, idle;
    std::optional<Request> next;   // the newest request not yet started
    bool rebuildWanted = false;
    bool jobRunning = false;   // a load or a rebuild
    bool stopped = false;
    std::optional<Request> current;
    std::shared_ptr<LoadJob> running;   // the job of current, once started
    std::optional<Request> newest;   // the last request made, to skip a settle that would repeat it
    bool settleNowWanted = false;

    // When the settings last changed (steady clock, ns), and whether that
    // change waits to settle: written by any thread, the audio thread's
    // included, so atomics only.
    std::atomic<std::int64_t> lastChange { 0 };
    std::atomic<bool> settlePending { false };

    // A standard thread: stopping it returns as soon as it has ended.
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoader)
};
