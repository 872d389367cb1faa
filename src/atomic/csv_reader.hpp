#pragma once
/// Reader for the comma-separated atomic database files.
///
/// Format: a header line naming the columns, then data rows with exactly as many
/// cells as the header. Cells are separated by commas (no quoting, no comments),
/// blanks and tabs around a cell are dropped, lines end in LF or CR LF and a UTF-8
/// byte-order mark at the start is skipped. Columns are found by name; columns the
/// caller did not ask for are ignored. Cells read as names must be valid UTF-8.
/// The file is read in blocks by a read-ahead thread while the caller parses the
/// previous block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plasmetra::csv {

/// Every file and format problem: the message names the file and, where it
/// applies, the column, the cell and the line number. File names and cells may
/// hold any bytes; those that are not UTF-8 appear escaped (\xNN), so that the
/// message is always valid text.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
};

class BlockSource;

class Reader {
public:
    /// Opens `file_name` and reads its header; `columns` are the names of the
    /// columns to read, in the order the accessors index them.
    Reader(std::string file_name, std::vector<std::string> columns);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// Moves to the next data row; false once the file is exhausted.
    bool next_row();

    /// Trimmed text of requested column `i` in the current row, as it stands.
    std::string_view text(std::size_t i) const { return cells_[positions_[i]]; }
    /// The same, required to be valid UTF-8 (names that become dictionary keys).
    std::string_view read_text(std::size_t i) const;
    /// Decimal number: optional sign, digits, optional fraction and exponent; empty = 0.
    double read_double(std::size_t i) const;
    /// Signed 32-bit integer: optional sign and digits; empty = 0.
    std::int32_t read_int32(std::size_t i) const;
    /// Raised by callers that need a non-negative integer in column `i`.
    [[noreturn]] void fail_negative(std::size_t i) const;

    const std::string& file_name() const { return file_name_; }
    std::uint64_t line_number() const { return line_number_; }

private:
    bool next_line(std::string_view& line);
    void split(std::string_view line);
    [[noreturn]] void fail_line_length(std::uint64_t line) const;
    [[noreturn]] void fail_cell(std::size_t i, const char* what) const;

    std::string file_name_;
    std::vector<std::string> columns_;
    std::vector<std::size_t> positions_;  // header position of each requested column
    std::size_t header_cells_ = 0;
    std::unique_ptr<BlockSource> source_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    bool at_end_ = false;
    std::uint64_t line_number_ = 0;
    std::vector<std::string_view> cells_;
};

/// Longest line accepted, in bytes, without its line end.
inline constexpr std::size_t max_line_length = (std::size_t{1} << 24) - 1;

}  // namespace plasmetra::csv
