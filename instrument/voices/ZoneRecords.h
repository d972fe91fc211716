#pragma once

#include "additive/model/SpectralEnvelope.h"
#include "additive/synthesis/PartialStruct.h"

#include <memory>

/** One zone's sound as the voice pool is given it: the playback records of
    its mid, its side and the side locked to the mid (null: none), the pitch
    they were installed with and the spectral envelope the Formant follows
    (null: none). */
struct ZoneRecords
{
    Additive::PartialStructs mid, side, heldSide;
    double pitch = 0.0;
    std::shared_ptr<const Additive::SpectralEnvelope> envelope;
};
