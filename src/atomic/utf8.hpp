#pragma once
/// UTF-8 checks for text that comes from outside (database cells, names passed
/// in as bytes). Python turns every native string into str by decoding it as
/// UTF-8, so a name stored in a table and every error message must be valid
/// UTF-8 to reach Python at all.

#include <string>
#include <string_view>

namespace plasmetra {

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing beyond U+10FFFF): exactly what Python's strict decoder accepts.
bool is_valid_utf8(std::string_view text);

/// `text` with every byte that is not part of a well-formed UTF-8 sequence
/// written as \xNN (two lowercase hex digits, as Python shows bytes); valid text,
/// backslashes included, is copied unchanged.
std::string escape_invalid_utf8(std::string_view text);

}  // namespace plasmetra
