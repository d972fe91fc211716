#pragma once

#include <cstddef>
#include <vector>

namespace Additive
{

/** Design of the Kaiser analysis window and of its time derivative, which the
    reassigned spectrum needs for its frequency corrections.

    The Kaiser window w[i] = I0(beta * sqrt(1 - x^2)) / I0(beta), x running
    from -1 to +1 over the window, trades main-lobe width against sidelobe
    attenuation through its shape parameter beta. Windows are vectors the
    caller creates with their final length; the build functions fill them and
    never resize them.
*/
class KaiserWindow
{
public:
    KaiserWindow() = delete;

    /** The shape parameter for a sidelobe attenuation of atten dB (Kaiser's
        empirical formulas). Throws InvalidArgument for a negative attenuation. */
    static double computeShape (double atten);

    /** The number of samples of a window of shape alpha whose main lobe is
        width wide, width being in units of the sample rate (Hz / sample rate).
        Throws InvalidArgument when width is not positive or the length is not
        a finite number below 2^29 samples (a window that no transform could
        hold). */
    static std::size_t computeLength (double width, double alpha);

    /** The length computeLength rounds down, as a real number and without its
        checks: infinite or not a number for a width of 0, negative for a
        negative one. */
    static double realLength (double width, double alpha);

    /** Fills win with the Kaiser window of that shape, centre sample 1. A
        one-sample window is {1}; an empty vector is left alone. */
    static void buildWindow (std::vector<double>& win, double shape);

    /** Fills win with the derivative of buildWindow's samples with respect to
        the sample index: odd-symmetric, zero at the ends and at the centre. */
    static void buildTimeDerivativeWindow (std::vector<double>& win, double shape);

    /** Largest window computeLength accepts. */
    static constexpr std::size_t maximumLength = std::size_t (1) << 29;
};

} // namespace Additive
