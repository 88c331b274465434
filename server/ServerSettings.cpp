/*
 * Converts stored thousandth counts to and from floats, and shortens a reverberation time to the
 * late response's sample budget.
 */
#include "server/ServerSettings.h"

#include <cmath>
#include <limits>

float FromThousandths(unsigned stored)
{
    return static_cast<float>(static_cast<double>(stored) * 0.001);
}

float SignedFromThousandths(unsigned stored)
{
    // The count is read as a signed int first, so 4294967295 becomes -1 and gives -0.001.
    return static_cast<float>(static_cast<double>(static_cast<int>(stored)) * 0.001);
}

unsigned ToThousandths(float value)
{
    const double thousandths = std::round(static_cast<double>(value) * 1000.0);
    // Negative values and NaN fail this test and store 0.
    if (!(thousandths > 0.0))
        return 0;
    if (thousandths >= static_cast<double>(std::numeric_limits<unsigned>::max()))
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(thousandths);
}

bool LimitReverbTime(float& reverb, int srate)
{
    if (!(static_cast<double>(srate) * reverb > 65000.0))
        return false;
    reverb = static_cast<float>(std::trunc(65000.0 / srate * 1000.0) * 0.001);
    return true;
}
