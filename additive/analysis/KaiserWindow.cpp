#include "additive/analysis/KaiserWindow.h"

#include "additive/model/Exception.h"

#include <cmath>
#include <cstdint>

namespace Additive
{

namespace
{
    // Series terms are added until the next one would change the sum by no
    // more than this fraction.
    constexpr double seriesTolerance = 1.0e-6;

    // I0(z) = sum_k (z^2/4)^k / (k!)^2, summed directly from its power series.
    double besselI0 (double z)
    {
        double sum = 0.0;
        double term = 1.0;

        for (int k = 1;; ++k)
        {
            sum += term;
            term = term * (z * z) / (4.0 * k * k);

            if (! (term > seriesTolerance * sum))
                return sum;
        }
    }

    // I1(z) = (z/2) * sum_k (z^2/4)^k / (k! (k+1)!), with the same stopping rule.
    double besselI1 (double z)
    {
        double term = z / 2.0;

        if (! (term > 0.0))
            return 0.0;

        double sum = 0.0;

        for (int k = 1;; ++k)
        {
            sum += term;
            term = term * (z * z) / (4.0 * k * (k + 1));

            if (! (term > seriesTolerance * sum))
                return sum;
        }
    }

    // Position of sample i in [-1, 1].
    double normalisedPosition (std::uint32_t i, std::uint32_t n)
    {
        return 2.0 * i * (1.0 / n) - 1.0;
    }
}

double KaiserWindow::computeShape (double atten)
{
    if (atten < 0.0)
        throw InvalidArgument ("Kaiser window shape must be computed from positive (> 0dB) sidelobe attenuation. "
                               "(received attenuation < 0)",
                               ADDITIVE_WHERE);

    if (atten > 60.0)
        return 0.12438 * (atten + 6.3);

    if (atten > 13.26)
    {
        const double excess = atten - 13.26;
        const long double shape = 0.76609L * std::pow (excess, 0.4) + 0.09834L * excess;
        return static_cast<double> (shape);
    }

    return 0.0;
}

double KaiserWindow::realLength (double width, double alpha)
{
    constexpr double piSquared = 9.869604401089358;
    constexpr double piValue = 3.141592653589793;

    return 1.0 + 2.0 * std::sqrt (alpha * alpha + piSquared) / (piValue * width);
}

std::size_t KaiserWindow::computeLength (double width, double alpha)
{
    const double length = realLength (width, alpha);

    // A zero, negative or tiny width would make the length infinite, negative
    // or too large to convert to an integer.
    if (! (width > 0.0 && length < static_cast<double> (maximumLength)))
        throw InvalidArgument ("Kaiser window length must be computed from a positive main lobe width "
                               "giving fewer than 2^29 samples.",
                               ADDITIVE_WHERE);

    return static_cast<std::size_t> (length);
}

void KaiserWindow::buildWindow (std::vector<double>& win, double shape)
{
    if (win.empty())
        return;

    // A single sample is the window's centre.
    if (win.size() == 1)
    {
        win[0] = 1.0;
        return;
    }

    const auto n = static_cast<std::uint32_t> (win.size() - 1);
    const double oneOverDenom = 1.0 / besselI0 (shape);

    for (std::uint32_t i = 0; i <= n; ++i)
    {
        const double x = normalisedPosition (i, n);
        win[i] = besselI0 (shape * std::sqrt (1.0 - x * x)) * oneOverDenom;
    }
}

void KaiserWindow::buildTimeDerivativeWindow (std::vector<double>& win, double shape)
{
    if (win.empty())
        return;

    const auto n = static_cast<std::uint32_t> (win.size() - 1);

    win[0] = 0.0;
    win[n] = 0.0;

    if (n < 2)
        return;

    // d/di I0(shape * sqrt(1 - x^2)) = -shape * x * I1(shape * s) / s * dx/di,
    // with s = sqrt(1 - x^2) and dx/di = 2/n.
    const double denom = besselI0 (shape);
    const double scale = -2.0 * shape / (n * denom);

    for (std::uint32_t i = 1; i < n; ++i)
    {
        const double x = normalisedPosition (i, n);
        const double s = std::sqrt (1.0 - x * x);
        win[i] = x * besselI1 (shape * s) * scale / s;
    }
}

} // namespace Additive
