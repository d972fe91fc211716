#pragma once

#include "instrument/zones/Zone.h"

#include <vector>

/** The automatic layout of zones over the keys and velocities, from their
    roots and loudness alone.

    Keys: zones of the same root key (Zone::rootKey) share one span; the
    spans of neighbouring roots meet halfway between them, the lowest
    reaching down to key 0 and the highest up to 127. A key exactly halfway
    goes to the higher root: played downwards a sample's partials stay within
    the band its analysis saw.

    Velocities: the zones of one root key are its layers, softest first by
    their loudness (equal loudness in the order given), splitting 1 to 127
    as evenly as whole velocities allow.

    A range set by hand is kept as it is and takes no part: the keys are
    split among the zones whose keys are automatic, the velocities among the
    layers whose velocities are. */
class ZoneLayout
{
public:
    static void layOut (std::vector<Zone>& zones);

private:
    static void layOutKeys (std::vector<Zone>& zones);
    static void layOutVelocities (std::vector<Zone>& zones);
};
