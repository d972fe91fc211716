// formant_fidelity: how far a transposed note keeps its source's resonances
// with the Formant at 0 and at 100 %.
//
// The notes: FluidSynth's Choir Aahs and Voice Oohs at C4 (General MIDI
// programs 52 and 53, the FluidR3 sound font) and a phrase spoken by
// espeak-ng (its default voice, about 120 Hz, taken as B2), each analysed at
// 0.8 times its pitch and played through the processor 12 and 24 semitones
// up and down, at 44.1 and 48 kHz. For each: the median over sixth-octave
// bands of the difference between the smoothed spectral envelopes of the
// rendering and of the source, in shape (FormantMeasure): against the
// source's envelope as the rendering's harmonics carry it, and against it as
// it is; and the ratio of their spectral centroids on the bands compared.
//
//   formant_fidelity [--work DIR]

#include "FormantMeasure.h"
#include "GeneralMidiNotes.h"
#include "SpokenNotes.h"

#include <cstdio>
#include <string>

namespace
{
struct Source
{
    const char* name;
    juce::File wav;
    int midiNote;
};
}

int main (int argc, char** argv)
{
    auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("murvane-formant-fidelity");

    for (int i = 1; i + 1 < argc; ++i)
        if (std::string (argv[i]) == "--work")
            work = juce::File (juce::String (argv[i + 1]));

    const GeneralMidiNotes notes (work);
    const SpokenNotes speech (work);

    if (! notes.isAvailable() || ! speech.isAvailable())
    {
        std::fprintf (stderr, "%s%s\n", notes.describeMissing().toRawUTF8(), speech.describeMissing().toRawUTF8());
        return 1;
    }

    const Source sources[] = {
        { "choir aahs C4", notes.render ({ 52, 60, 44100.0, 2.0 }), 60 },
        { "voice oohs C4", notes.render ({ 53, 60, 44100.0, 2.0 }), 60 },
        { "speech", speech.render ("Where are you going today? I am walking to the river."), 47 },
    };

    std::printf ("%-14s %6s %6s  %26s  %26s  %5s\n", "", "", "", "Formant 0", "Formant 100", "");
    std::printf ("%-14s %6s %6s  %8s %8s %8s  %8s %8s %8s  %5s\n", "note", "rate", "shift", "carried", "plain",
                 "centroid", "carried", "plain", "centroid", "bands");

    for (const auto& source : sources)
    {
        double rate = 0.0;
        auto samples = GeneralMidiNotes::readMono (source.wav, rate);
        const FormantMeasure measure (std::move (samples), rate,
                                      440.0 * std::pow (2.0, (source.midiNote - 69) / 12.0));

        if (measure.isEmpty())
        {
            std::fprintf (stderr, "%s: could not be rendered\n", source.name);
            return 1;
        }

        for (const double renderRate : { 44100.0, 48000.0 })
            for (const int shift : { -24, -12, 12, 24 })
            {
                const auto off = measure.measure (source.midiNote, shift, 0.0, renderRate);
                const auto on = measure.measure (source.midiNote, shift, 100.0, renderRate);
                std::printf ("%-14s %6.0f %+6d  %8.2f %8.2f %8.3f  %8.2f %8.2f %8.3f  %5d\n", source.name, renderRate,
                             shift, off.medianDifference, off.plainDifference, off.centroidRatio, on.medianDifference,
                             on.plainDifference, on.centroidRatio, on.bands);
            }
    }

    return 0;
}
