/*
 * Maps the rows of table 6 to the one-hot bits of the rate byte and back: row 0 means no rate, and
 * rows 1 to 6 take bits 0 to 5.
 */
#include "fiscal/wire/shtrih_messages.h"

namespace shtrih_wire::msg {

namespace {

constexpr int kRatedRows = 6;

} // namespace

std::optional<quint8> taxRateBit(int row) {
    if (row == 0) {
        return quint8(0);
    }
    if (row < 1 || row > kRatedRows) {
        return std::nullopt;
    }
    // Row 3 gives 1 << 2, that is 04h.
    return quint8(1 << (row - 1));
}

std::optional<int> taxRateRow(quint8 bit) {
    if (bit == 0) {
        return 0;
    }
    for (int row = 1; row <= kRatedRows; ++row) {
        if (bit == (1 << (row - 1))) {
            return row;
        }
    }
    // A byte with several bits set, such as 03h, matches no row.
    return std::nullopt;
}

} // namespace shtrih_wire::msg
