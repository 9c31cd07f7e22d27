#pragma once

#include <cmath>

namespace orbisk {

// Scales v to unit length and answers true; a vector too short to scale, or not finite, is left
// as it is and false answered.
inline bool NormalizeVector(double v[3])
{
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 1e-38) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

} // namespace orbisk
