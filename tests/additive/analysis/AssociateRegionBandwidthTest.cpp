#include "AnalysisTestSupport.h"

#include "additive/analysis/AssociateRegionBandwidth.h"
#include "additive/model/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Additive::AssociateRegionBandwidth;
using Additive::Breakpoint;
using Additive::Peaks;
using Additive::SpectralPeak;

namespace
{
SpectralPeak peak (double frequency, double amplitude)
{
    return SpectralPeak (0.0, Breakpoint (frequency, amplitude, 0.0, 0.0));
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST (AssociateRegionBandwidth, RegionsCoverZeroToHalfTheSampleRate)
{
    EXPECT_EQ (AssociateRegionBandwidth (2000.0, 44100.0).numRegions(), 22u);
    EXPECT_EQ (AssociateRegionBandwidth (2000.0, 1000.0).numRegions(), 0u);
}

TEST (AssociateRegionBandwidth, RejectedEnergyBecomesTheNoiseOfTheKeptPeakItFallsOn)
{
    // A kept peak of amplitude 1 and a rejected one of 0.5 (energy 0.25) at
    // the same frequency: the noise the kept peak receives depends on the
    // regions the frequency falls between (centres every 1000 Hz).
    const struct
    {
        double frequency, noise;
    } cases[] = {
        { 500.0, 0.0 },    // lower region 0: never noisy
        { 1000.0, 0.0 },   // region 1 alone
        { 1500.0, 0.125 }, // half from region 2, nothing from region 1
        { 2500.0, 0.25 },  // halves of regions 2 and 3
        { 3000.0, 0.25 },  // region 3 alone
        { 21500.0, 0.125 }, // the upper half lies beyond the last region
        { 23000.0, 0.25 }, // beyond the last centre by more than a region
    };

    for (const auto& c : cases)
    {
        Peaks peaks { peak (c.frequency, 1.0), peak (c.frequency, 0.5) };
        AssociateRegionBandwidth (2000.0, 44100.0).associateBandwidth (peaks.begin(), peaks.begin() + 1, peaks.end());

        EXPECT_NEAR (peaks[0].amplitude(), std::sqrt (1.0 + c.noise), 1e-12) << c.frequency;
        EXPECT_NEAR (peaks[0].breakpoint.bandwidth, c.noise / (1.0 + c.noise), 1e-12) << c.frequency;
    }
}

TEST (AssociateRegionBandwidth, NoiseIsSharedInProportionToAmplitude)
{
    Peaks peaks { peak (3000.0, 0.75), peak (3000.0, 0.25), peak (3000.0, 1.0) };
    AssociateRegionBandwidth bandwidth (2000.0, 44100.0);
    bandwidth.associateBandwidth (peaks.begin(), peaks.begin() + 2, peaks.end());

    EXPECT_NEAR (peaks[0].amplitude(), std::sqrt (0.75 * 0.75 + 0.75), 1e-12);
    EXPECT_NEAR (peaks[1].amplitude(), std::sqrt (0.25 * 0.25 + 0.25), 1e-12);

    // The sums start afresh in the next frame.
    Peaks alone { peak (3000.0, 1.0) };
    bandwidth.associateBandwidth (alone.begin(), alone.end(), alone.end());
    EXPECT_EQ (alone[0].amplitude(), 1.0);
    EXPECT_EQ (alone[0].breakpoint.bandwidth, 0.0);
}

TEST (AssociateRegionBandwidth, FramesWithoutKeptPeaksAreLeftAlone)
{
    Peaks peaks { peak (3000.0, 0.5), peak (4000.0, 0.25) };
    peaks[0].breakpoint.bandwidth = 0.3;
    AssociateRegionBandwidth (2000.0, 44100.0).associateBandwidth (peaks.begin(), peaks.begin(), peaks.end());

    EXPECT_EQ (peaks[0].amplitude(), 0.5);
    EXPECT_EQ (peaks[0].breakpoint.bandwidth, 0.3);
}

TEST (AssociateRegionBandwidth, InvalidRegionWidthOrSampleRate)
{
    for (double width : { 0.0, -1.0, notANumber })
        expectThrowWithMessage<Additive::InvalidArgument> ([&] { AssociateRegionBandwidth (width, 44100.0); },
                                                           "The regionWidth must be greater than 0 Hz.");

    for (double rate : { 0.0, -44100.0, notANumber })
        expectThrowWithMessage<Additive::InvalidArgument> ([&] { AssociateRegionBandwidth (2000.0, rate); },
                                                           "The sample rate must be greater than 0 Hz.");

    // The width is checked first.
    expectThrowWithMessage<Additive::InvalidArgument> ([] { AssociateRegionBandwidth (0.0, 0.0); }, "regionWidth");

    EXPECT_THROW (AssociateRegionBandwidth (2000.0, std::numeric_limits<double>::infinity()), Additive::InvalidArgument);
    EXPECT_THROW (AssociateRegionBandwidth (1e-300, 44100.0), Additive::InvalidArgument);
}
