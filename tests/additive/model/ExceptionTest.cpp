/*
 * Checks the text and the type of the exceptions. The message is put together from the class's
 * prefix, the given text and an optional place in the source, and append extends it while the
 * exception is on its way up.
 */
#include "additive/model/Exception.h"

#include <gtest/gtest.h>

#include <string>

using namespace Additive;

TEST (Exception, MessageIsPrefixTextWhereSuffixAndBlank)
{
    const InvalidPartial e ("No breakpoints.", " ( Partial.cpp line: 7 )");
    EXPECT_EQ (std::string (e.what()),
               "Invalid configuration or object -- Invalid Partial -- No breakpoints. ( Partial.cpp line: 7 ) ");

    EXPECT_EQ (std::string (AssertionFailure ("x > 0").what()), "Assertion failed -- x > 0 ");
    EXPECT_EQ (std::string (InvalidArgument ("bad").what()), "Invalid Argument -- bad ");
    EXPECT_EQ (std::string (Exception ("plain").what()), "plain ");
}

TEST (Exception, AppendAddsContextAndKeepsTheType)
{
    try
    {
        try
        {
            throw InvalidArgument ("inner", ADDITIVE_WHERE);
        }
        catch (Exception& e)
        {
            e.append ("analysis failed.");
            // A bare throw passes on the same object. Writing throw e would copy it as a plain
            // Exception, and the outer handler would not match.
            throw;
        }
    }
    catch (const InvalidArgument& e)
    {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the varying path and line number out.
        EXPECT_EQ (message.rfind ("Invalid Argument -- inner ( ", 0), 0u);
        EXPECT_NE (message.find ("ExceptionTest.cpp line: "), std::string::npos);
        const std::string suffix = " ) analysis failed.";
        EXPECT_EQ (message.substr (message.size() - suffix.size()), suffix);
        return;
    }

    FAIL() << "the appended exception lost its type";
}

TEST (Exception, AssertThrowsWithTheConditionText)
{
    const int breakpoints = 0;

    try
    {
        ADDITIVE_ASSERT (breakpoints > 0);
        FAIL();
    }
    catch (const AssertionFailure& e)
    {
        EXPECT_EQ (std::string (e.what()).rfind ("Assertion failed -- breakpoints > 0 ( ", 0), 0u);
    }
}
