#pragma once

#include "script/VsObject.h"

namespace orbisk {

// The script's 4 x 4 matrix: elements 0-3 are the rows, plain objects whose elements 0-3 are
// numbers, so m[i][j] is row i, column j. It is the transpose of the engine matrix it stands for
// (row vectors, translation in row 3). Scripts may replace rows and numbers freely; the methods
// check the structure when they read it. Browser thread only.
class VsVrmlMatrix final : public VsBuiltinObject {
public:
    // The identity.
    VsVrmlMatrix();
    // Row i holds values 4i .. 4i + 3.
    explicit VsVrmlMatrix(const double values[16]);

    int32_t GetClassId() const override { return kVsClassVrmlMatrix; }
    bool IsA(int32_t id) const override
    {
        return id == kVsClassVrmlMatrix || VsBuiltinObject::IsA(id);
    }
    VsObject* NewInstance() const override;
};

} // namespace orbisk
