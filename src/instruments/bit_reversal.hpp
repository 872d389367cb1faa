#pragma once
/// The bit-reversed order of a radix-2 transform's input.

#include <cstddef>
#include <vector>

namespace plasmetra {

/// Pairs (r, j) for r = 0 .. n - 1 (n a power of two), j being r with its
/// log2(n) low bits reversed. The reversal is looked up in two small tables,
/// one per half of the bits: rev(high·2^lo + low) = rev(low)·2^hi + rev(high).
class BitReversal {
public:
    explicit BitReversal(std::size_t n) : n_(n) {
        std::size_t bits = 0;
        while ((std::size_t{1} << bits) < n) ++bits;
        low_bits_ = bits / 2;
        high_bits_ = bits - low_bits_;
        low_ = reversals(low_bits_);
        high_ = reversals(high_bits_);
    }

    /// Calls f(r, j) for every r in ascending order.
    template <class F>
    void for_each(F&& f) const {
        if (n_ == 0) return;
        const std::size_t lows = std::size_t{1} << low_bits_;
        for (std::size_t h = 0; h < high_.size(); ++h) {
            const std::size_t row = h << low_bits_;
            const std::size_t base = high_[h];
            for (std::size_t l = 0; l < lows; ++l) f(row | l, (low_[l] << high_bits_) | base);
        }
    }

private:
    static std::vector<std::size_t> reversals(std::size_t bits) {
        std::vector<std::size_t> table(std::size_t{1} << bits);
        for (std::size_t i = 0; i < table.size(); ++i) {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            table[i] = r;
        }
        return table;
    }

    std::size_t n_;
    std::size_t low_bits_ = 0, high_bits_ = 0;
    std::vector<std::size_t> low_, high_;
};

}  // namespace plasmetra
