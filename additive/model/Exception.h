#pragma once

#include <exception>
#include <string>

namespace Additive
{

/** Base of every error raised by the sound model, the analysis and the
    synthesizer. The message is the caller's text followed by a where-suffix
    naming the throw site and one blank; a catcher may append context with
    append() and re-throw the same object.
*/
class Exception : public std::exception
{
public:
    Exception (const std::string& str, const std::string& where = {});

    const char* what() const noexcept override { return message.c_str(); }

    /** Adds text to the end of the message; returns this exception. */
    Exception& append (const std::string& str);

private:
    std::string message;
};

/** An internal consistency check failed. */
class AssertionFailure : public Exception
{
public:
    AssertionFailure (const std::string& str, const std::string& where = {});
};

/** A setter, constructor or function was given a value it cannot accept. */
class InvalidArgument : public Exception
{
public:
    InvalidArgument (const std::string& str, const std::string& where = {});
};

/** An object was asked something it cannot answer in its current state. */
class InvalidObject : public Exception
{
public:
    InvalidObject (const std::string& str, const std::string& where = {});
};

/** A Partial was asked something it cannot answer (usually: it is empty). */
class InvalidPartial : public InvalidObject
{
public:
    InvalidPartial (const std::string& str, const std::string& where = {});
};

/** The where-suffix of a throw site: " ( <file> line: <n> )". */
std::string throwSite (const char* file, int line);

} // namespace Additive

#define ADDITIVE_WHERE ::Additive::throwSite (__FILE__, __LINE__)

/** Always-active internal check: throws AssertionFailure with the condition's
    source text. Never aborts the process. */
#define ADDITIVE_ASSERT(condition)                                                  \
    do                                                                              \
    {                                                                               \
        if (! (condition))                                                          \
            throw ::Additive::AssertionFailure (#condition, ADDITIVE_WHERE);        \
    } while (false)
