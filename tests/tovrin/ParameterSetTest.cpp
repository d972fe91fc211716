/*
 * Checks a set that owns parameters and finds them by index or by a reduced form of their name.
 * Adding hands a parameter over only when it succeeds; a refused one stays with the caller.
 * Parameters that log their own deletion show when the set deletes them, and in which order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/ParameterSet.h"

using namespace tovrin;

namespace
{

// Writes its name into a log when deleted.
class TrackedParameter : public BooleanParameter
{
public:
    TrackedParameter (const std::string& name, std::vector<std::string>& log) : BooleanParameter (name), deletions (log)
    {
    }
    // The log must outlive the set, since the set's destructor still writes to it through here.
    ~TrackedParameter() override { deletions.push_back (getName()); }

private:
    std::vector<std::string>& deletions;
};

} // namespace

// "Sample Pitch" and "Sample-Pitch" both reduce to "SamplePitch", so the second is refused with a
// null result.
TEST (ParameterSet, RefusesNullAndDuplicateSafeNames)
{
    ParameterSet set;
    EXPECT_EQ (set.add (nullptr), nullptr);
    auto* pitch = new FrequencyParameter ("Sample Pitch", 50.0, 10000.0, 440.0);
    EXPECT_EQ (set.add (pitch), pitch);

    std::vector<std::string> deletions;
    auto* duplicate = new TrackedParameter ("Sample-Pitch", deletions);
    EXPECT_EQ (set.add (duplicate), nullptr);
    EXPECT_EQ (set.size(), 1u);
    EXPECT_EQ (set["Sample Pitch"], pitch);
    EXPECT_TRUE (deletions.empty()); // still the caller's
    delete duplicate;
}

TEST (ParameterSet, FindsBySafeNameAndByIndex)
{
    ParameterSet set;
    auto* pitch = set.add (new FrequencyParameter ("Sample Pitch", 50.0, 10000.0, 440.0));
    auto* reverse = set.add (new BooleanParameter ("Reverse"));

    // Spaces and punctuation are ignored but case is not, and part of a name does not match.
    for (const char* name : { "Sample Pitch", "SamplePitch", "Sample-Pitch", " Sample  Pitch!" })
        EXPECT_EQ (set.get (name), pitch) << name;
    for (const char* name : { "sample pitch", "Pitch", "" })
        EXPECT_EQ (set[name], nullptr) << name;

    EXPECT_EQ (set.get (0), pitch);
    EXPECT_EQ (set[1], reverse);
    // An index out of range throws, whereas an unknown name gives null.
    EXPECT_THROW (set.get (-1), std::out_of_range);
    EXPECT_THROW (set[2], std::out_of_range);
}

// B is added before A, so the log shows the order of adding, not of names. A cleared set can be
// filled again, and its destructor deletes C.
TEST (ParameterSet, DeletesItsParametersInIndexOrder)
{
    std::vector<std::string> deletions;
    {
        ParameterSet set;
        set.add (new TrackedParameter ("B", deletions));
        set.add (new TrackedParameter ("A", deletions));
        set.clear();
        EXPECT_EQ (set.size(), 0u);
        EXPECT_EQ (set.get ("A"), nullptr);
        EXPECT_EQ (deletions, (std::vector<std::string>{ "B", "A" }));
        set.add (new TrackedParameter ("C", deletions));
    }
    EXPECT_EQ (deletions, (std::vector<std::string>{ "B", "A", "C" }));
}
