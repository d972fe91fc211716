// The log line of a failed load: one line whatever the path holds, and of a
// bounded length whatever the path's.

#include "SampleFiles.h"

#include "instrument/loading/LoadingFeedback.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String ellipsis = juce::String::charToString (0x2026);

    /** The one line a failed load logs: the failure's text, the path as
        logged, and the reason in brackets. */
    juce::String loggedPath (const juce::String& path)
    {
        const juce::String reason ("the file does not exist");
        SampleFiles::CapturingLogger log;
        LoggingFeedback().loadFailed (path, reason);
        const auto lines = log.lines();
        EXPECT_EQ (lines.size(), 1);

        const auto line = lines[0];
        const auto start = juce::String (LoadingFeedback::failureText) + " ";
        const auto end = " (" + reason + ")";
        EXPECT_TRUE (line.startsWith (start) && line.endsWith (end)) << line;
        return line.substring (start.length(), line.length() - end.length());
    }

    juce::String fromUTF8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    // Every control character, line separators included, is written as an
    // escape, and a backslash too, so that the line reads back as the path.
    TEST (LoggingFeedback, EscapesWhatWouldBreakTheLine)
    {
        EXPECT_EQ (loggedPath ("/samples/piano.wav"), "/samples/piano.wav");
        EXPECT_EQ (loggedPath ("/samples/a\nb\rc\td.wav"), "/samples/a\\nb\\rc\\td.wav");
        EXPECT_EQ (loggedPath ("/samples/\x1b[2J\x01\x7f.wav"), "/samples/\\x1b[2J\\x01\\x7f.wav");
        EXPECT_EQ (loggedPath (fromUTF8 ("/samples/\xc2\x85\xe2\x80\xa8.wav")), "/samples/\\x85\\u2028.wav");
        EXPECT_EQ (loggedPath ("/samples/back\\slash.wav"), "/samples/back\\\\slash.wav");
        EXPECT_EQ (loggedPath (fromUTF8 ("/samples/fl\xc3\xbbte.wav")), fromUTF8 ("/samples/fl\xc3\xbbte.wav"));
    }

    // A long path keeps its start and its end; a path of the longest length
    // shown is shown whole.
    TEST (LoggingFeedback, ShortensALongPathInItsMiddle)
    {
        const int longest = LoggingFeedback::maxLoggedPathLength;
        const auto whole = "/" + juce::String::repeatedString ("a", longest - 1);
        EXPECT_EQ (loggedPath (whole), whole);

        const auto justTooLong = whole + "b";
        const auto shortened = loggedPath (justTooLong);
        EXPECT_EQ (shortened.length(), longest);
        EXPECT_TRUE (shortened.startsWith ("/aaa") && shortened.endsWith ("aab")) << shortened;
        EXPECT_TRUE (shortened.contains (ellipsis));

        const auto huge = "/start\n" + juce::String::repeatedString ("x", 1 << 20) + "\x1b/end.wav";
        const auto fromHuge = loggedPath (huge);
        EXPECT_TRUE (fromHuge.startsWith ("/start\\nxxx")) << fromHuge;
        EXPECT_TRUE (fromHuge.endsWith ("xxx\\x1b/end.wav")) << fromHuge;
        EXPECT_TRUE (fromHuge.contains ("x" + ellipsis + "x"));
        EXPECT_EQ (fromHuge.length(), longest + 1 + 3) << "its two escapes longer than their characters";
    }
} // namespace
