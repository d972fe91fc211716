#pragma once

#include <array>
#include <atomic>

/** The two LFOs and the slots that route modulation to what notes play by,
    as the host parameters set them: read by the voices on the audio thread,
    written by whichever thread applies the parameters, so every value is an
    atomic of its own. The parameters keep each value within its range. */
class ModulationSettings
{
public:
    static constexpr int lfoCount = 2;
    static constexpr int slotCount = 4;

    enum class Shape
    {
        sine,
        triangle,
        square,
        random   // a new value at the start of every cycle, held through it
    };

    /** What an LFO's rate follows: its own in hertz, or a note value at the
        host's tempo (whole notes down to thirty-seconds, triplets, dotted). */
    enum class Sync
    {
        off,
        whole, half, quarter, eighth, sixteenth, thirtySecond,
        halfTriplet, quarterTriplet, eighthTriplet, sixteenthTriplet,
        halfDotted, quarterDotted, eighthDotted
    };

    /** Quarter notes one cycle of a synced LFO lasts; 0 for Sync::off. */
    static double beatsPerCycle (Sync sync) noexcept
    {
        constexpr std::array<double, 14> beats { 0.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125,
                                                 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0,
                                                 3.0, 1.5, 0.75 };
        return beats[(std::size_t) sync];
    }

    /** Where a slot's values come from; none leaves the slot out. */
    enum class Source
    {
        none,
        lfo1,
        lfo2,
        modWheel,         // 0 to 1
        aftertouch,       // the channel's pressure, 0 to 1
        polyAftertouch,   // the note's own pressure, 0 to 1
        velocity,         // 0 to 1
        key,              // -1 to 1: the note's key from middle C, in five octaves
        envelope,         // the note's envelope, 0 to 1 of its full level
        pressure,         // the pressure of the note's channel, 0 to 1: on an MPE controller its own
        slide             // CC 74 of the note's channel, 0 to 1: on an MPE controller its own
    };

    /** What a slot moves, and how far at an amount of 1 and a source at 1. */
    enum class Target
    {
        pitch,    // 1200 cents
        level,    // the note's gain by 1 + the modulation, never below 0
        noise,    // the Noise by 100 percentage points
        speed,    // the Speed by two octaves (times 4)
        formant,  // the Formant by 100 percentage points
        width     // the Width by 100 percentage points
    };

    static constexpr int targetCount = 6;

    void setLfoRate (int lfo, double hertz) noexcept { lfos[(std::size_t) lfo].rate = hertz; }
    void setLfoSync (int lfo, Sync sync) noexcept { lfos[(std::size_t) lfo].sync = sync; }
    void setLfoDepth (int lfo, double share) noexcept { lfos[(std::size_t) lfo].depth = share; }
    void setLfoShape (int lfo, Shape shape) noexcept { lfos[(std::size_t) lfo].shape = shape; }
    void setLfoRestarts (int lfo, bool restarts) noexcept { lfos[(std::size_t) lfo].restarts = restarts; }

    void setSlotSource (int slot, Source source) noexcept { slots[(std::size_t) slot].source = source; }
    void setSlotVia (int slot, Source via) noexcept { slots[(std::size_t) slot].via = via; }
    void setSlotTarget (int slot, Target target) noexcept { slots[(std::size_t) slot].target = target; }
    void setSlotAmount (int slot, double amount) noexcept { slots[(std::size_t) slot].amount = amount; }

    double getLfoRate (int lfo) const noexcept { return lfos[(std::size_t) lfo].rate.load (std::memory_order_relaxed); }
    Sync getLfoSync (int lfo) const noexcept { return lfos[(std::size_t) lfo].sync.load (std::memory_order_relaxed); }

    /** How far the LFO swings either way (0 to 1). */
    double getLfoDepth (int lfo) const noexcept { return lfos[(std::size_t) lfo].depth.load (std::memory_order_relaxed); }
    Shape getLfoShape (int lfo) const noexcept { return lfos[(std::size_t) lfo].shape.load (std::memory_order_relaxed); }

    /** Each note runs an LFO of its own from phase 0 at its start; else one
        runs for all notes on the host's sample clock. */
    bool lfoRestarts (int lfo) const noexcept { return lfos[(std::size_t) lfo].restarts.load (std::memory_order_relaxed); }

    Source getSlotSource (int slot) const noexcept { return slots[(std::size_t) slot].source.load (std::memory_order_relaxed); }

    /** A second source the slot's is multiplied by (none: by 1), as the mod
        wheel scales a vibrato. */
    Source getSlotVia (int slot) const noexcept { return slots[(std::size_t) slot].via.load (std::memory_order_relaxed); }
    Target getSlotTarget (int slot) const noexcept { return slots[(std::size_t) slot].target.load (std::memory_order_relaxed); }

    /** -1 to 1: how far and which way the source moves the target. */
    double getSlotAmount (int slot) const noexcept { return slots[(std::size_t) slot].amount.load (std::memory_order_relaxed); }

    /** Some slot has a source: notes are modulated. */
    bool anyRouted() const noexcept
    {
        for (int slot = 0; slot < slotCount; ++slot)
            if (getSlotSource (slot) != Source::none)
                return true;

        return false;
    }

    /** Some slot with a source moves target. */
    bool routes (Target target) const noexcept
    {
        for (int slot = 0; slot < slotCount; ++slot)
            if (getSlotSource (slot) != Source::none && getSlotTarget (slot) == target)
                return true;

        return false;
    }

private:
    struct Lfo
    {
        std::atomic<double> rate { 5.5 };
        std::atomic<Sync> sync { Sync::off };
        std::atomic<double> depth { 1.0 };
        std::atomic<Shape> shape { Shape::sine };
        std::atomic<bool> restarts { false };
    };

    struct Slot
    {
        std::atomic<Source> source { Source::none };
        std::atomic<Source> via { Source::none };
        std::atomic<Target> target { Target::pitch };
        std::atomic<double> amount {};
    };

    std::array<Lfo, lfoCount> lfos;
    std::array<Slot, slotCount> slots;
};
