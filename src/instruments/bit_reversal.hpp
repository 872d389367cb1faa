#pragma once
/// The bit-reversed order of a radix-2 transform's input.

#include <cstddef>
#include <vector>

namespace plasmetra {

/// Pairs (i, j) for every i in [0, n) (n a power of two), j being i with its
/// log2(n) bits reversed, visited tile by tile so that both i and j stay within
/// a few cache-friendly runs: writing i = (a, b, c) with a and c of t bits each,
/// j = (rev c, rev b, rev a), and for one middle part b all a and c are visited,
/// so that i sweeps 2^t runs of 2^t neighbours and so does j.
class BitReversal {
public:
    explicit BitReversal(std::size_t n) {
        while ((std::size_t{1} << bits_) < n) ++bits_;
        const std::size_t middle = bits_ < 10 ? bits_ : (bits_ % 2 == 0 ? 10 : 9);
        edge_bits_ = (bits_ - middle) / 2;
        middle_ = reversals(middle);
        edge_ = reversals(edge_bits_);
        if (n == 0) middle_.clear();
    }

    /// Calls f(i, j) once for every i, in tile order (not ascending).
    template <class F>
    void for_each(F&& f) const {
        const std::size_t t = edge_bits_;
        const std::size_t high_shift = bits_ - t;
        const std::size_t edges = edge_.size();
        for (std::size_t b = 0; b < middle_.size(); ++b) {
            const std::size_t ib = b << t;
            const std::size_t jb = middle_[b] << t;
            for (std::size_t a = 0; a < edges; ++a) {
                const std::size_t ia = (a << high_shift) | ib;
                const std::size_t ja = jb | edge_[a];
                for (std::size_t c = 0; c < edges; ++c) f(ia | c, (edge_[c] << high_shift) | ja);
            }
        }
    }

private:
    static std::vector<std::size_t> reversals(std::size_t bits) {
        std::vector<std::size_t> table(std::size_t{1} << bits);
        for (std::size_t i = 0; i < table.size(); ++i) {
            std::size_t r = 0;
            for (std::size_t k = 0; k < bits; ++k) r |= ((i >> k) & 1) << (bits - 1 - k);
            table[i] = r;
        }
        return table;
    }

    std::size_t bits_ = 0;
    std::size_t edge_bits_ = 0;
    std::vector<std::size_t> middle_, edge_;
};

}  // namespace plasmetra
