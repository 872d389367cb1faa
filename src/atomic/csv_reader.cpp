/*
 * Parses the atomic database's comma-separated files. A BlockSource thread reads the file in
 * blocks of 2^20 bytes, one block ahead of the parser; Reader::next_line cuts lines out of a
 * buffer that joins these blocks, split cuts a line into trimmed cells, and the read_ accessors
 * check and convert one requested cell. The constructor opens the file, checks the header and maps
 * each requested column name to its header position, so the accessors index in request order.
 * Cells are views into buffer_ and cells_, valid only until the next row is read. Every failure
 * throws csv::Error.
 */
#include "atomic/csv_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "atomic/utf8.hpp"

namespace plasmetra::csv {

Error::Error(const std::string& message) : std::runtime_error(escape_invalid_utf8(message)) {}

namespace {

// A line may be longer than one block, in which case next_line joins blocks until it finds the
// line end.
constexpr std::size_t block_size = std::size_t{1} << 20;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Only blanks and tabs are dropped, from both ends: "  a\t" becomes "a". A cell of only blanks
// becomes empty, which read_double and read_int32 take as 0.
std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Strict decimal syntax: [+-] digits [. digits] [(e|E) [+-] digits], with at least
// one digit in the mantissa.
bool valid_decimal(std::string_view s) {
    std::size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) ++i, ++digits;
    }
    // At least one digit is needed in the integer or fraction part: ".5" and "5." pass, while "."
    // and "+e3" fail.
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(s[i])) ++i, ++exp_digits;
        // An exponent marker needs a digit, so "1e" and "1e+" fail.
        if (exp_digits == 0) return false;
    }
    // Anything left over rejects the whole string; for "1.5x" or "1.2.3", i stops before the end.
    return i == n;
}

}  // namespace

// Reads the file block by block on its own thread, one block ahead of the parser.
class BlockSource {
public:
    // The worker starts in the initializer list and runs run() at once; want_ starts true, so the
    // first block is read before take is first called.
    explicit BlockSource(std::FILE* file) : file_(file), worker_([this] { run(); }) {}

    // stop_ is set under the lock so that a worker waiting for want_ wakes and returns; join comes
    // before fclose because the worker may still be inside fread.
    ~BlockSource() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
        std::fclose(file_);
    }

    // The next block of the file; an empty block means end of file.
    std::vector<char> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        // This waits until the worker has published a block or an error; a read error is rethrown
        // here, in the parser's thread.
        cv_.wait(lock, [this] { return ready_; });
        if (error_) std::rethrow_exception(error_);
        std::vector<char> block = std::move(pending_);
        ready_ = false;
        // After an empty block (end of file) no further read is asked for, which matches the
        // worker returning once it has published that block.
        if (!block.empty()) {
            want_ = true;
            cv_.notify_all();
        }
        return block;
    }

private:
    void run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The worker sleeps until take asks for a block or the destructor stops it;
                // clearing want_ means one block is read per request.
                cv_.wait(lock, [this] { return want_ || stop_; });
                if (stop_) return;
                want_ = false;
            }
            std::vector<char> block;
            std::exception_ptr error;
            // An allocation or read failure is caught and passed to take, since an exception
            // escaping the thread function would end the process.
            try {
                block.resize(block_size);
                const std::size_t got = std::fread(block.data(), 1, block.size(), file_);
                // A short read means either end of file or an error, and only ferror tells them
                // apart; a short last block is trimmed to the bytes read.
                if (got < block.size() && std::ferror(file_))
                    throw Error("Can not read file because \"" +
                                std::string(std::strerror(errno)) + "\".");
                block.resize(got);
            } catch (...) {
                error = std::current_exception();
            }
            // The worker stops after publishing an empty block or an error, because take asks for
            // no block after either.
            const bool done = block.empty() || error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending_ = std::move(block);
                error_ = error;
                ready_ = true;
            }
            cv_.notify_all();
            if (done) return;
        }
    }

    std::FILE* file_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<char> pending_;
    std::exception_ptr error_;
    bool ready_ = false;
    bool want_ = true;
    bool stop_ = false;
    std::thread worker_;  // last: started once every other member exists
};

Reader::Reader(std::string file_name, std::vector<std::string> columns)
    : file_name_(std::move(file_name)), columns_(std::move(columns)) {
    // errno is cleared first, so the reason reported belongs to this fopen.
    errno = 0;
    std::FILE* file = std::fopen(file_name_.c_str(), "rb");
    int err = errno;
    if (file) {
        struct stat st {};
        // On POSIX systems fopen can succeed on a directory; fstat catches that here, so the
        // message gives EISDIR at open time.
        if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(file);
            file = nullptr;
            err = EISDIR;
        }
    }
    if (!file)
        throw Error("Can not open file " + quoted(file_name_) + " because " +
                    quoted(std::strerror(err)) + ".");
    source_ = std::make_unique<BlockSource>(file);

    std::string_view header;
    if (!next_line(header))
        throw Error("Header missing in file " + quoted(file_name_) + ".");
    // A UTF-8 byte-order mark is removed only from the header, so that the first column name still
    // matches.
    if (header.size() >= 3 && static_cast<unsigned char>(header[0]) == 0xEF &&
        static_cast<unsigned char>(header[1]) == 0xBB &&
        static_cast<unsigned char>(header[2]) == 0xBF)
        header.remove_prefix(3);
    split(header);
    // Every data row must have exactly this many cells.
    header_cells_ = cells_.size();

    positions_.assign(columns_.size(), 0);
    // Each requested name must occur exactly once in the header. Header "a,b,a" with "a" requested
    // throws "Duplicated", but duplicate names that were not requested are allowed.
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        bool found = false;
        for (std::size_t h = 0; h < cells_.size(); ++h) {
            if (cells_[h] != columns_[c]) continue;
            if (found)
                throw Error("Duplicated column " + quoted(columns_[c]) +
                            " in header of file " + quoted(file_name_) + ".");
            found = true;
            positions_[c] = h;
        }
        if (!found)
            throw Error("Missing column " + quoted(columns_[c]) + " in header of file " +
                        quoted(file_name_) + ".");
    }
}

Reader::~Reader() = default;

// Returns the next line as a view into buffer_, without its LF and a trailing CR, and returns
// false only once the buffer is drained and the source has ended. A last line without an LF is
// still returned.
bool Reader::next_line(std::string_view& line) {
    for (;;) {
        const char* begin = buffer_.data() + pos_;
        const std::size_t avail = buffer_.size() - pos_;
        const void* nl = avail ? std::memchr(begin, '\n', avail) : nullptr;
        if (nl || at_end_) {
            // At end of file with nothing left, the result is false, so a file ending in LF yields
            // no extra empty line.
            if (!nl && avail == 0) return false;
            const std::size_t len = nl ? static_cast<std::size_t>(
                                             static_cast<const char*>(nl) - begin)
                                       : avail;
            ++line_number_;
            line = std::string_view(begin, len);
            // pos_ moves past the LF as well, so the next call starts on the following line.
            pos_ += nl ? len + 1 : len;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // The length is checked after the CR is removed, so max_line_length counts only
            // content bytes.
            if (line.size() > max_line_length) fail_line_length(line_number_);
            return true;
        }
        // No line end within reach: the line is too long whatever follows (a CR may
        // still end it, hence the one byte of slack).
        if (avail > max_line_length + 1) fail_line_length(line_number_ + 1);
        // The rest of the buffer is an incomplete line: keep it and append a block.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
        // After the erase, buffer_ holds only the unfinished line, at most max_line_length + 1
        // bytes before a block is appended.
        pos_ = 0;
        // This blocks until the worker has the next block; taking a non-empty block asks the
        // worker for the one after it.
        std::vector<char> block = source_->take();
        // When no partial line is carried over, the block is moved in instead of copied.
        if (block.empty())
            at_end_ = true;
        else if (buffer_.empty())
            buffer_ = std::move(block);
        else
            buffer_.insert(buffer_.end(), block.begin(), block.end());
    }
}

void Reader::fail_line_length(std::uint64_t line) const {
    throw Error("Line number " + std::to_string(line) + " in file " + quoted(file_name_) +
                " exceeds the maximum length of 2^24-1.");
}

// The line is split at every comma, with no quoting: "a,,b" gives three cells with an empty middle
// one, and "a," gives two cells with an empty last one.
void Reader::split(std::string_view line) {
    cells_.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            cells_.push_back(trim(line.substr(start)));
            return;
        }
        cells_.push_back(trim(line.substr(start, comma - start)));
        start = comma + 1;
    }
}

bool Reader::next_row() {
    std::string_view line;
    if (!next_line(line)) return false;
    split(line);
    // The count covers all cells, not only the requested ones.
    if (cells_.size() < header_cells_)
        throw Error("Too few columns in line " + std::to_string(line_number_) + " in file " +
                    quoted(file_name_) + ".");
    if (cells_.size() > header_cells_)
        throw Error("Too many columns in line " + std::to_string(line_number_) +
                    " in file " + quoted(file_name_) + ".");
    return true;
}

// The message uses the cell's raw text and the requested column's name; the Error constructor
// escapes any bytes that are not UTF-8.
void Reader::fail_cell(std::size_t i, const char* what) const {
    throw Error("The integer " + quoted(text(i)) + " " + what + " in column " +
                quoted(columns_[i]) + " in file " + quoted(file_name_) + " on line " +
                quoted(std::to_string(line_number_)) + ".");
}

void Reader::fail_negative(std::size_t i) const { fail_cell(i, "must be positive or 0"); }

std::string_view Reader::read_text(std::size_t i) const {
    const std::string_view s = text(i);
    if (!is_valid_utf8(s))
        throw Error("The text " + quoted(s) + " in column " + quoted(columns_[i]) + " in file " +
                    quoted(file_name_) + " on line " + quoted(std::to_string(line_number_)) +
                    " is not valid UTF-8.");
    return s;
}

// An empty cell gives 0.0. The syntax check runs before from_chars, which on its own would also
// accept forms such as "inf" or "nan".
double Reader::read_double(std::size_t i) const {
    std::string_view s = text(i);
    if (s.empty()) return 0.0;
    if (!valid_decimal(s)) fail_cell(i, "contains an invalid digit");
    std::string_view digits = s;
    // The '+' that valid_decimal allowed is stripped here, because from_chars does not accept a
    // leading '+'.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: round to infinity or zero as strtod does.
        value = std::strtod(std::string(digits).c_str(), nullptr);
    } else if (ec != std::errc{} || end != digits.data() + digits.size()) {
        fail_cell(i, "contains an invalid digit");
    }
    return value;
}

// Digits are added up in 64 bits and the loop stops once the value passes 2^31, so value cannot
// overflow. "-2147483648" reaches exactly 2^31 and returns the lowest int32, while "2147483648"
// fails with "overflows".
std::int32_t Reader::read_int32(std::size_t i) const {
    std::string_view s = text(i);
    if (s.empty()) return 0;
    const bool negative = s.front() == '-';
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    // A lone sign such as "-" is empty once the sign is removed, and it is rejected like an
    // invalid digit.
    if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit))
        fail_cell(i, "contains an invalid digit");
    std::int64_t value = 0;
    for (char c : s) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t{2147483648}) break;
    }
    if (negative) {
        if (value > std::int64_t{2147483648}) fail_cell(i, "underflows");
        return static_cast<std::int32_t>(-value);
    }
    if (value > std::int64_t{2147483647}) fail_cell(i, "overflows");
    return static_cast<std::int32_t>(value);
}

}  // namespace plasmetra::csv
