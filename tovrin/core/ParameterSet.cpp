/*
 * Holds owned parameters in two views, a vector for index order and a map keyed by safe name,
 * which are filled and emptied together.
 */
#include "tovrin/core/ParameterSet.h"

#include <stdexcept>

#include "tovrin/core/Parameter.h"

namespace tovrin
{

ParameterSet::~ParameterSet()
{
    // Named with its class because a destructor cannot reach a derived override: that part of the
    // object is already gone.
    ParameterSet::clear();
}

Parameter* ParameterSet::add (Parameter* parameter)
{
    if (parameter == nullptr)
        return nullptr;
    // The map decides first, so a refused parameter enters neither container. "Gain 1" and
    // "Gain-1" both shorten to "Gain1", and the second is refused.
    if (! byName.emplace (Parameter::makeSafeName (parameter->getName()), parameter).second)
        return nullptr;
    parameters.push_back (parameter);
    return parameter;
}

size_t ParameterSet::size() const
{
    return parameters.size();
}

void ParameterSet::clear()
{
    for (Parameter* parameter : parameters)
        delete parameter;
    parameters.clear();
    byName.clear();
}

Parameter* ParameterSet::operator[] (int index) const
{
    return get (index);
}

Parameter* ParameterSet::get (int index) const
{
    if (index < 0 || static_cast<size_t> (index) >= parameters.size())
        throw std::out_of_range ("parameter index " + std::to_string (index) + " out of range");
    return parameters[static_cast<size_t> (index)];
}

Parameter* ParameterSet::operator[] (const std::string& name) const
{
    return get (name);
}

Parameter* ParameterSet::get (const std::string& name) const
{
    const auto found = byName.find (Parameter::makeSafeName (name));
    return found == byName.end() ? nullptr : found->second;
}

} // namespace tovrin
