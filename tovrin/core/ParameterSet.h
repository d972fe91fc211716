#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovrin
{

class Parameter;

// Owns parameters and finds them by index (order of adding) or by safe name.
// Membership (add, clear) changes only while no other thread uses the set.
class ParameterSet
{
public:
    ParameterSet() = default;
    virtual ~ParameterSet();

    ParameterSet (const ParameterSet&) = delete;
    ParameterSet& operator= (const ParameterSet&) = delete;

    // Takes ownership and returns the parameter; returns null (and leaves the
    // parameter to the caller) for null or for a safe name already present.
    virtual Parameter* add (Parameter* parameter);
    virtual size_t size() const;
    // Deletes every parameter, in index order.
    virtual void clear();
    // Throw std::out_of_range for an index that is negative or too large.
    virtual Parameter* operator[] (int index) const;
    virtual Parameter* get (int index) const;
    // Match by safe name ("Sample-Pitch" finds "Sample Pitch"); null if none.
    virtual Parameter* operator[] (const std::string& name) const;
    virtual Parameter* get (const std::string& name) const;

private:
    std::map<std::string, Parameter*> byName;
    std::vector<Parameter*> parameters;
};

} // namespace tovrin
