/*
 * Assembles the messages of the exception classes: each derived constructor puts its prefix before
 * the text and hands the result to its base.
 */
#include "additive/model/Exception.h"

namespace Additive
{

Exception::Exception (const std::string& str, const std::string& where)
    : message (str + where + " ")
{
}

Exception& Exception::append (const std::string& str)
{
    // May reallocate the string, so a pointer obtained from what() before this call must not be
    // used afterwards.
    message.append (str);
    return *this;
}

AssertionFailure::AssertionFailure (const std::string& str, const std::string& where)
    : Exception ("Assertion failed -- " + str, where)
{
}

InvalidArgument::InvalidArgument (const std::string& str, const std::string& where)
    : Exception ("Invalid Argument -- " + str, where)
{
}

InvalidObject::InvalidObject (const std::string& str, const std::string& where)
    : Exception ("Invalid configuration or object -- " + str, where)
{
}

// InvalidObject adds its own prefix in front, so the message starts "Invalid configuration or
// object -- Invalid Partial -- ".
InvalidPartial::InvalidPartial (const std::string& str, const std::string& where)
    : InvalidObject ("Invalid Partial -- " + str, where)
{
}

std::string throwSite (const char* file, int line)
{
    return std::string (" ( ") + file + " line: " + std::to_string (line) + " )";
}

} // namespace Additive
