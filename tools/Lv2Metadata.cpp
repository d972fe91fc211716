// murvane-lv2-metadata: adds to the LV2 bundle's dsp.ttl what JUCE's wrapper
// leaves out, from the parameter table, so that LV2 hosts show what the other
// formats show: each parameter's unit, a logarithmic or integer hint where its
// kind has one, a label for a word at its minimum (Hold's "off"), and the
// maintainer's address as a mailto: URI (JUCE writes the bare address, a
// relative URI). The build runs it on every link of the LV2 plug-in, after
// JUCE has written the bundle; running it twice changes nothing.
//
//   murvane-lv2-metadata BUNDLE_FOLDER

#include "instrument/ParameterTable.h"
#include "tovrin/core/Parameter.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

/** The units LV2's vocabulary names; any other is written out. */
std::string lv2Unit (const ParameterTable::Row& row)
{
    static const std::map<std::string, std::string> named = {
        { "Hz", "units:hz" }, { "s", "units:s" },   { "ms", "units:ms" },
        { "dB", "units:db" }, { "%", "units:pc" }, { "st", "units:semitone12TET" }, { "ct", "units:cent" },
    };

    const std::string unit = row.unit;

    if (const auto found = named.find (unit); found != named.end())
        return found->second;

    return "[ a units:Unit ; units:symbol \"" + unit + "\" ; units:render \"%." + std::to_string (row.precision) +
           "f " + unit + "\" ]";
}

std::string number (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

/** What a row adds to its parameter's description, one statement a line. */
Lines statementsFor (const ParameterTable::Row& row)
{
    using K = ParameterTable::Kind;
    Lines statements;

    // A frequency's text carries its unit, Hz or kHz; LV2 hosts, which
    // show plain numbers, are told it is in hertz.
    const bool inHertz = row.kind == K::frequency || row.kind == K::pitch;

    if (inHertz)
        statements.push_back ("units:unit units:hz");
    else if (*row.unit != '\0')
        statements.push_back ("units:unit " + lv2Unit (row));

    if (inHertz || row.kind == K::logarithmic)
        statements.push_back ("lv2:portProperty pprop:logarithmic");

    if (row.kind == K::wholeNumber || row.kind == K::choice)
        statements.push_back ("lv2:portProperty lv2:integer");

    // A choice names each of its values.
    if (row.kind == K::choice)
    {
        const auto parameter = ParameterTable::makeParameter (row);

        for (double value = row.minimum; value <= row.maximum; value += 1.0)
            statements.push_back ("lv2:scalePoint [ rdfs:label \"" + parameter->getDisplayTextForScaledValue (
                                      parameter->toScaledValue (value)) + "\" ; rdf:value " + number (value) + " ]");
    }

    if (row.kind == K::hold)
    {
        const auto parameter = ParameterTable::makeParameter (row);
        const auto word = parameter->getDisplayTextForScaledValue (0.0);
        statements.push_back ("lv2:scalePoint [ rdfs:label \"" + word + "\" ; rdf:value " + number (row.minimum) +
                              " ]");
    }

    return statements;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

/** Adds the statements to the description that starts at the line "plug:ID":
    its last line loses its " ." to the new ones. False when there is no such
    description. */
bool describe (Lines& lines, const std::string& id, const Lines& statements)
{
    std::size_t i = 0;

    while (i < lines.size() && lines[i] != "plug:" + id)
        ++i;

    for (; i < lines.size(); ++i)
    {
        if (lines[i].find ("units:unit") != std::string::npos || lines[i].find ("pprop:logarithmic") != std::string::npos)
            return true; // described already

        if (! endsWith (lines[i], " ."))
            continue;

        if (statements.empty())
            return true;

        lines[i].replace (lines[i].size() - 2, 2, " ;");
        Lines added;

        for (const auto& statement : statements)
            added.push_back ("\t" + statement + " ;");

        added.back().replace (added.back().size() - 2, 2, " .");
        lines.insert (lines.begin() + (std::ptrdiff_t) i + 1, added.begin(), added.end());
        return true;
    }

    return false;
}

/** "foaf:mbox <someone@example.com>" becomes "foaf:mbox <mailto:someone@example.com>". */
void mailtoMaintainer (Lines& lines)
{
    const std::string mbox = "foaf:mbox <";

    for (auto& line : lines)
    {
        const auto at = line.find (mbox);

        if (at != std::string::npos && line.compare (at + mbox.size(), 7, "mailto:") != 0)
            line.insert (at + mbox.size(), "mailto:");
    }
}

bool read (const std::string& path, Lines& lines)
{
    std::ifstream in (path);

    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    return ! in.bad() && ! lines.empty();
}

bool write (const std::string& path, const Lines& lines)
{
    std::ofstream out (path, std::ios::trunc);

    for (const auto& line : lines)
        out << line << '\n';

    return static_cast<bool> (out.flush());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: murvane-lv2-metadata BUNDLE_FOLDER\n";
        return 2;
    }

    const std::string path = std::string (argv[1]) + "/dsp.ttl";
    Lines lines;

    if (! read (path, lines))
    {
        std::cerr << "murvane-lv2-metadata: cannot read " << path << "\n";
        return 1;
    }

    for (const auto& row : ParameterTable::rows())
    {
        if (! describe (lines, tovrin::Parameter::makeSafeName (row.name), statementsFor (row)))
        {
            std::cerr << "murvane-lv2-metadata: " << path << " does not describe \"" << row.name << "\"\n";
            return 1;
        }
    }

    mailtoMaintainer (lines);

    if (! write (path, lines))
    {
        std::cerr << "murvane-lv2-metadata: cannot write " << path << "\n";
        return 1;
    }

    return 0;
}
