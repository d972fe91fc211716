/*
 * Checks the design of Kaiser windows in the order in which it is used: attenuation to shape,
 * width and shape to length, then the window and its time derivative written into vectors the
 * caller has sized. Expected values are fixed numbers, the library's Bessel function, or
 * properties such as symmetry and slope. Edge cases cover bad widths, a shape of zero and windows
 * of two, one and no samples.
 */
#include "AnalysisTestSupport.h"

#include "additive/model/Exception.h"
#include "additive/analysis/KaiserWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Additive::KaiserWindow;

TEST (KaiserWindow, ShapeFollowsTheAttenuationRanges)
{
    // A tolerance of 0 demands an exact result. Around 60 dB the shape jumps by about 0.084, far
    // more than the tolerance of 1e-4, so using the wrong formula on either side is caught.
    const struct
    {
        double atten, shape, tolerance;
    } cases[] = {
        { 0.0, 0.0, 0.0 },
        { 13.26, 0.0, 0.0 },
        { 60.0, 8.1622, 1e-4 },    // middle formula
        { 60.0001, 8.2464, 1e-4 }, // upper formula: the two do not meet at 60
        { 90.0, 11.977794, 1e-6 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (KaiserWindow::computeShape (c.atten), c.shape, c.tolerance) << c.atten;
}

TEST (KaiserWindow, NegativeAttenuationIsRejected)
{
    expectThrowWithMessage<Additive::InvalidArgument> (
        [] { KaiserWindow::computeShape (-1.0); },
        "Invalid Argument -- Kaiser window shape must be computed from positive (> 0dB) sidelobe attenuation. "
        "(received attenuation < 0)");
}

TEST (KaiserWindow, LengthForTheDefaultResolution)
{
    // The width is given as a fraction of the sample rate, here 80 Hz at 44100 Hz.
    EXPECT_EQ (KaiserWindow::computeLength (80.0 / 44100.0, KaiserWindow::computeShape (90.0)), 4346u);
}

TEST (KaiserWindow, LengthRejectsWidthsThatGiveNoRepresentableLength)
{
    const double shape = KaiserWindow::computeShape (90.0);

    // The last width is positive, but by the ratio of the test above it would need about 7.9 /
    // 1e-12 samples, nearly 8 trillion.
    for (double width : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-12 })
        EXPECT_THROW (KaiserWindow::computeLength (width, shape), Additive::InvalidArgument) << width;
}

TEST (KaiserWindow, OddWindowsAreSymmetricWithUnitCentreAndDerivativeIsAntisymmetric)
{
    // Odd lengths put a sample exactly at the centre. For 15 samples n is 14 and the centre 7, and
    // samples 0 to 6 pair with 14 down to 8.
    for (std::size_t length : { 3u, 15u, 989u, 4347u })
    {
        for (double shape : { 2.0, 11.977794 })
        {
            std::vector<double> w (length), d (length);
            KaiserWindow::buildWindow (w, shape);
            KaiserWindow::buildTimeDerivativeWindow (d, shape);

            const std::size_t n = length - 1, centre = n / 2;
            // The series stop once a term adds less than 1e-6 of the sum.
            EXPECT_NEAR (w.front(), 1.0 / std::cyl_bessel_i (0.0, shape), 1e-5 * w.front());
            EXPECT_NEAR (w[centre], 1.0, 1e-12);
            EXPECT_EQ (d.front(), 0.0);
            EXPECT_EQ (d.back(), 0.0);
            EXPECT_NEAR (d[centre], 0.0, 1e-15);

            for (std::size_t i = 0; i < centre; ++i)
            {
                EXPECT_NEAR (w[i], w[n - i], 1e-12) << length << " " << i;
                EXPECT_NEAR (d[i], -d[n - i], 1e-12) << length << " " << i;

                // The end samples are left out because the derivative is exactly 0 there.
                // Elsewhere the window rises before the centre and falls after it.
                if (i > 0)
                {
                    EXPECT_GT (d[i], 0.0) << length << " " << i;
                    EXPECT_LT (d[n - i], 0.0) << length << " " << i;
                }
            }
        }
    }
}

TEST (KaiserWindow, DerivativeMatchesTheWindowsSlope)
{
    const double shape = 11.977794;
    std::vector<double> w (4347), d (4347);
    KaiserWindow::buildWindow (w, shape);
    KaiserWindow::buildTimeDerivativeWindow (d, shape);

    // The central difference gives the slope per sample, which is the unit of the derivative
    // window. Steps of 97 spread the checks over the window while keeping 100 samples away from
    // its ends.
    for (std::size_t i = 100; i < w.size() - 100; i += 97)
        EXPECT_NEAR (d[i], (w[i + 1] - w[i - 1]) / 2.0, 1e-6) << i;
}

TEST (KaiserWindow, DegenerateShapesAndLengths)
{
    // The derivative vectors start at 5.0 so that the zeros expected below must actually have been
    // written.
    std::vector<double> w (9), d (9, 5.0);
    KaiserWindow::buildWindow (w, 0.0);
    KaiserWindow::buildTimeDerivativeWindow (d, 0.0);
    EXPECT_EQ (w, std::vector<double> (9, 1.0));
    EXPECT_EQ (d, std::vector<double> (9, 0.0));

    // Both samples are ends of the window, with no centre between them.
    std::vector<double> two (2), twoDerivative (2, 5.0);
    KaiserWindow::buildWindow (two, 8.0);
    KaiserWindow::buildTimeDerivativeWindow (twoDerivative, 8.0);
    EXPECT_EQ (two[0], two[1]);
    EXPECT_EQ (twoDerivative, std::vector<double> (2, 0.0));

    // One sample is the centre of the window; nothing at all is left alone.
    std::vector<double> one (1), oneDerivative (1, 5.0), none;
    KaiserWindow::buildWindow (one, 8.0);
    KaiserWindow::buildTimeDerivativeWindow (oneDerivative, 8.0);
    KaiserWindow::buildWindow (none, 8.0);
    KaiserWindow::buildTimeDerivativeWindow (none, 8.0);
    EXPECT_EQ (one[0], 1.0);
    EXPECT_EQ (oneDerivative[0], 0.0);
    EXPECT_TRUE (none.empty());
}
