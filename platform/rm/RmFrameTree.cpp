/*
 * Multiplies two row-vector transforms, leaving out the last column when both hold (0, 0, 0, 1)
 * there and falling back to the full product otherwise.
 */
#include "platform/rm/RmFrameTree.h"

#include "platform/rm/RmMath.h"

namespace orbisk {

namespace {

bool IsAffine(const RmMatrix& m)
{
    return m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1;
}

} // namespace

RmMatrix RmMultiplyAffine(const RmMatrix& a, const RmMatrix& b)
{
    if (!IsAffine(a) || !IsAffine(b))
        return RmMultiply(a, b);
    RmMatrix r;
    for (int i = 0; i < 4; ++i) {
        // Only row 3 adds b's translation.
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j]
                + (i == 3 ? b.m[3][j] : 0.0f);
    }
    return r;
}

} // namespace orbisk
