#include "atomic/utf8.hpp"

#include <cstddef>

namespace plasmetra {

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Bytes of the well-formed sequence at the start of `s` (1 to 4), 0 when there
// is none. The ranges of the second byte exclude overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
std::size_t sequence_length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(c, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(c, 0xE0, 0xEF)) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
        length = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length || !in(byte(1), lo, hi)) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = sequence_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string escape_invalid_utf8(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t n = sequence_length(text);
        if (n > 0) {
            out.append(text.substr(0, n));
        } else {
            const auto c = static_cast<unsigned char>(text[0]);
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            n = 1;
        }
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace plasmetra
