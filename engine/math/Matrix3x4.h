#pragma once
// 3x4 float matrix: three rows, four columns, held column by column (the
// element of row r, column c is m[3c + r]). The baked probe cells keep their
// weight and polynomial matrices in it; stored forms list it row by row.
// Pure data: any thread, no allocation.

namespace engine {

struct Matrix3x4 {
    float m[12] = {};

    float& get(int row, int column) { return m[3 * column + row]; }
    float get(int row, int column) const { return m[3 * column + row]; }
};

static_assert(sizeof(Matrix3x4) == 48, "twelve floats, no padding");

}  // namespace engine
