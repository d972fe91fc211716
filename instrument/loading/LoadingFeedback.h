#pragma once

#include <juce_core/juce_core.h>

/** How a sample load talks to the user. The analysis job calls it from its
    own thread. */
class LoadingFeedback
{
public:
    virtual ~LoadingFeedback() = default;

    /** The step the job has reached ("Reading file...", ...). */
    virtual void statusChanged (const juce::String& status) = 0;

    /** Asked before a sample longer than 20 seconds is read: true reads it.
        May wait for the user's answer. */
    virtual bool confirmLongSample (const juce::String& path, double seconds) = 0;

    /** The file could not be loaded, for the reason given. Never waits. */
    virtual void loadFailed (const juce::String& path, const juce::String& reason) = 0;

    /** The title of the failure message, its text, and the question asked
        about long samples, with its title. */
    static constexpr const char* failureTitle = "Ooops...";
    static constexpr const char* failureText = "Murvane can not load file, sorry...";
    static constexpr const char* longSampleTitle = "Do you...?";
    static constexpr const char* longSampleQuestion = "Do you REALLY want to load sample longer than 20 sec?";

    /** The failure's text for a box: what failed, the file's name and why. */
    static juce::String describeFailure (const juce::String& path, const juce::String& reason)
    {
        const auto name = juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
        return juce::String (failureText) + "\n\n" + name + ": " + reason + ".";
    }
};

/** Feedback for loads that nobody watches (no display, or not on the message
    thread): no window and no box. Failures go to JUCE's logger as one line
    each, a path's control characters escaped and a long path shortened in
    its middle; long samples are loaded without asking. */
class LoggingFeedback : public LoadingFeedback
{
public:
    void statusChanged (const juce::String&) override {}
    bool confirmLongSample (const juce::String&, double) override { return true; }

    void loadFailed (const juce::String& path, const juce::String& reason) override
    {
        juce::Logger::writeToLog (juce::String (failureText) + " " + escaped (shortened (path)) + " ("
                                  + escaped (reason) + ")");
    }

    /** Paths longer than this, in characters, are logged with their middle
        left out. */
    static constexpr int maxLoggedPathLength = 300;

private:
    static juce::String shortened (const juce::String& path)
    {
        const int length = path.length();

        if (length <= maxLoggedPathLength)
            return path;

        const int kept = maxLoggedPathLength - 1; // the ellipsis is one of them
        return path.substring (0, kept / 2) + juce::String::charToString (0x2026)
               + path.substring (length - (kept - kept / 2));
    }

    /** The text with its control characters, line separators and
        backslashes written as escapes (\n, \x1b, \\...), so that it stays on
        one line and reads back unambiguously. */
    static juce::String escaped (const juce::String& text)
    {
        juce::String out;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const juce::juce_wchar c = p.getAndAdvance();

            if (c == '\\')
                out << "\\\\";
            else if (c == '\n')
                out << "\\n";
            else if (c == '\r')
                out << "\\r";
            else if (c == '\t')
                out << "\\t";
            else if (c < 0x20 || (c >= 0x7f && c < 0xa0))
                out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else if (c == 0x2028 || c == 0x2029)
                out << "\\u" << juce::String::toHexString ((int) c);
            else
                out << juce::String::charToString (c);
        }

        return out;
    }
};
