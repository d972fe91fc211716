#pragma once

#include "instrument/SampleAnalyzer.h"

/** Runs a SampleAnalyzer on its own thread and returns when the thread has
    ended, in the way that is safe where it is called:

    - on the message thread with a display (and windows allowed): a small
      window titled with the job's title shows its status while the calling
      thread keeps the message loop serviced; there is no cancel. Failures
      are an asynchronous warning box, and the question about a long sample
      an asynchronous OK/Cancel box whose answer the job waits for.
    - anywhere else (a host's worker thread, no display, command-line tools,
      or where the message loop cannot be serviced): no window and no box;
      the caller waits, failures go to JUCE's logger, and long samples are
      loaded without asking.

    Neither form needs anything from the message thread while the caller
    waits off it, so a host that restores state on another thread while its
    message thread waits for that thread still gets its answer. Nothing here
    runs a modal loop.
*/
class SampleLoadRunner
{
public:
    /** Runs job once; windowsAllowed false forces the quiet form. */
    static void run (SampleAnalyzer& job, bool windowsAllowed);

    /** True on the message thread when a display is present and this
        platform lets the message loop be serviced from here. */
    static bool canShowWindows();
};
