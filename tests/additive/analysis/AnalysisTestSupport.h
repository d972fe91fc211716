#pragma once

#include <gtest/gtest.h>

#include <string>

// Runs f, expects it to throw E, and expects the message to contain text.
template <typename E, typename F>
void expectThrowWithMessage (F&& f, const std::string& text)
{
    try
    {
        f();
        ADD_FAILURE() << "no exception; expected one containing: " << text;
    }
    catch (const E& e)
    {
        EXPECT_NE (std::string (e.what()).find (text), std::string::npos) << "message: " << e.what();
    }
}
