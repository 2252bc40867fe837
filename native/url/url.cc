/*
 * Turns address text into a Url and writes a Url back out as text. The parse functions all end in
 * run_parser, which decodes the bytes as UTF-8, trims them and feeds one code point at a time to a
 * state machine; a state can step back so that its successor sees the same code point again. Host
 * text goes through parse_host_code_points, which chooses between IPv6, an opaque host and a
 * domain that is made ASCII and may then prove to be IPv4. A non-ASCII domain is judged through
 * one UnicodeFacts cache that lives for that conversion. Failure is reported as an empty optional.
 */
#include "url/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <unordered_map>

namespace kilu::url {

namespace {

// ---------------------------------------------------------------------------------------------
// Code points and UTF-8
// ---------------------------------------------------------------------------------------------

// Marks the end of the input in the state machine; no code point has this value.
constexpr char32_t end_of_input = 0xFFFFFFFF;
constexpr char32_t replacement_character = 0xFFFD;

// Decodes UTF-8 the way a page's decoder does: every maximal ill-formed subsequence becomes one
// U+FFFD, so the same bytes always read as the same text whatever surrounds them.
std::u32string decode_utf8(std::string_view bytes)
{
    std::u32string output;
    // Each input byte yields at most one code point, replacements included, so this capacity is
    // enough for the whole loop.
    output.reserve(bytes.size());
    // These variables carry a sequence from byte to byte. For E2 82 AC, the first byte sets needed
    // to 2 and code_point to 2, the second makes it 0x82, and the third makes it 0x20AC, which is
    // then pushed. The bounds lower and upper apply to the next continuation byte.
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                output.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After E0 a byte below A0 would spell a code point under 0x800 in three bytes, an
                // overlong form, so the range for the next byte is narrowed.
                if (byte == 0xE0)
                    lower = 0xA0;
                // ED followed by A0 or more would decode to a surrogate, D800 to DFFF, which is no
                // character of its own.
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // After F0 a byte below 90 would be an overlong form of something under 0x10000.
                if (byte == 0xF0)
                    lower = 0x90;
                // F4 followed by 90 or more would pass 0x10FFFF, the last code point.
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                // A stray continuation byte, C0, C1 and F5 to FF can begin no sequence, so each of
                // them gives a replacement character by itself.
                output.push_back(replacement_character);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence ends early; the byte that broke it starts afresh.
            code_point = 0;
            needed = 0;
            seen = 0;
            lower = 0x80;
            upper = 0xBF;
            output.push_back(replacement_character);
            // Cancels the loop's increment so that the same byte is read again with needed at
            // zero: E2 41 gives U+FFFD and then A. A lead byte has been consumed before this
            // point, so i is at least 1 and cannot wrap.
            --i;
            continue;
        }
        // The narrowed range belongs to the first continuation byte only; later ones may be
        // anything from 80 to BF.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            output.push_back(code_point);
            code_point = 0;
            needed = 0;
            seen = 0;
        }
    }
    // Input that stops inside a sequence gives one replacement for the whole unfinished part,
    // however many of its bytes had arrived.
    if (needed != 0)
        output.push_back(replacement_character);
    return output;
}

// Picks the shortest form for the value: 0xE9 becomes C3 A9. The code point must be at most
// 0x10FFFF and no surrogate, which holds for what decode_utf8 and punycode::decode produce; there
// is no check here.
void append_utf8(std::string& output, char32_t c)
{
    if (c < 0x80) {
        output.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (c >> 6)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        output.push_back(static_cast<char>(0xE0 | (c >> 12)));
        output.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xF0 | (c >> 18)));
        output.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text)
{
    std::string output;
    output.reserve(text.size());
    for (char32_t c : text)
        append_utf8(output, c);
    return output;
}

bool is_ascii_alpha(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alphanumeric(char32_t c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
char32_t ascii_lower(char32_t c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Expects a character that is_ascii_hex_digit has accepted, in either case; F gives 15. Callers
// test first, because other input gives a meaningless number.
unsigned hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// ---------------------------------------------------------------------------------------------
// Percent-encoding
// ---------------------------------------------------------------------------------------------

// Each set contains the one before it in this list, except that the fragment set and the query
// set both extend the C0 control set independently.
enum class EncodeSet : std::uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

bool in_query_set(char32_t c)
{
    return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(char32_t c)
{
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

// The first test holds for every set, so the switch sees only 0x20 to 0x7E. The percent sign is in
// none of the sets, which is why an escape already present in the input, such as %41, passes
// through unchanged instead of becoming %2541.
bool in_encode_set(char32_t c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return in_query_set(c);
    case EncodeSet::SpecialQuery:
        return in_query_set(c) || c == '\'';
    case EncodeSet::Path:
        return in_path_set(c);
    case EncodeSet::Userinfo:
        // The range from the opening bracket to the caret takes in both square brackets, the
        // backslash and the caret.
        return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void append_percent_encoded_byte(std::string& output, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    output.push_back('%');
    output.push_back(digits[byte >> 4]);
    output.push_back(digits[byte & 0xF]);
}

// UTF-8 percent-encodes one code point: every byte of a code point in the set is escaped.
void append_percent_encoded(std::string& output, char32_t c, EncodeSet set)
{
    // Whatever is not in the set is at most 0x7E, so the narrowing cast below loses nothing.
    if (!in_encode_set(c, set)) {
        output.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    bytes.reserve(4);
    append_utf8(bytes, c);
    for (char byte : bytes)
        append_percent_encoded_byte(output, static_cast<unsigned char>(byte));
}

// Makes a single pass over bytes, so decoded output is not decoded again: %2541 gives %41. The
// result may be ill-formed UTF-8; callers put it through decode_utf8.
std::string percent_decode(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char byte = input[i];
        // An escape counts only when both digits exist and are hexadecimal. Otherwise the percent
        // sign is copied as it stands, so a trailing %4 or a %zz survives unchanged.
        if (byte == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1]))
            && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            output.push_back(static_cast<char>(
                hex_value(static_cast<unsigned char>(input[i + 1])) * 16 + hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            output.push_back(byte);
        }
    }
    return output;
}

// ---------------------------------------------------------------------------------------------
// Punycode
// ---------------------------------------------------------------------------------------------

// Counts over positions in O(log n), so that encoding and decoding a label stay near-linear even
// for the megabyte-long labels a hostile address may carry; the textbook algorithms are quadratic.
class PositionCounter {
public:
    // Positions are counted from zero outside and from one in the tree, hence the extra element.
    // Element 0 stays unused, because index 0 has no lowest set bit to step by.
    explicit PositionCounter(std::size_t size, bool all_set)
        : m_tree(size + 1, 0)
    {
        if (all_set) {
            // Each node covers (i - lowbit(i), i]; with every position set it holds its width.
            for (std::size_t i = 1; i < m_tree.size(); ++i)
                m_tree[i] = static_cast<std::uint32_t>(i & (~i + 1));
        }
    }

    // The expression i & (~i + 1) is the lowest set bit of i, and adding it moves to the next node
    // that covers the position. With eight positions, a change at position 4 touches nodes 5, 6
    // and 8. The sum is taken in signed 64 bits so that a delta of -1 works; a position must be
    // set before it is taken away.
    void add(std::size_t position, int delta)
    {
        for (std::size_t i = position + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_tree[i]) + delta);
    }

    // The number of set positions before `end`.
    std::uint64_t count_before(std::size_t end) const
    {
        // Taking off the lowest set bit walks over disjoint ranges that together cover everything
        // before the end: for 7 it adds nodes 7, 6 and 4.
        std::uint64_t total = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1))
            total += m_tree[i];
        return total;
    }

    // The position of the rank-th set position, counting from one.
    std::size_t find(std::uint64_t rank) const
    {
        // Descends by halving steps, skipping a node when it holds fewer set positions than are
        // still wanted. With five positions all set and rank 3, node 4 holds too many, node 2 is
        // skipped and leaves rank 1, node 3 is not skipped, and the answer is position 2. The rank
        // must lie between 1 and the number of set positions.
        std::size_t position = 0;
        std::size_t step = 1;
        while (step * 2 < m_tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step < m_tree.size() && m_tree[position + step] < rank) {
                position += step;
                rank -= m_tree[position];
            }
        }
        return position;
    }

private:
    std::vector<std::uint32_t> m_tree;
};

namespace punycode {

constexpr std::uint64_t base = 36;
constexpr std::uint64_t t_min = 1;
constexpr std::uint64_t t_max = 26;
constexpr std::uint64_t skew = 38;
constexpr std::uint64_t damp = 700;
constexpr std::uint64_t initial_bias = 72;
constexpr std::uint64_t initial_n = 128;
// Arithmetic is bounded as in the reference implementation: anything beyond 32 bits fails.
constexpr std::uint64_t max_int = std::numeric_limits<std::uint32_t>::max();

// Derives the next bias from the delta just handled, so that following deltas of similar size need
// few digits. Encoder and decoder must call it with equal arguments at equal moments, or the
// digits after that point read differently. For a first delta of 745 with 6 points, 745 / 700
// gives 1, 1 / 6 adds nothing, and 36 * 1 / 39 makes the new bias 0.
std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first)
{
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
        delta /= base - t_min;
        k += base;
    }
    return k + (base - t_min + 1) * delta / (delta + skew);
}

// Gives k - bias held between 1 and 26. A digit below the threshold ends a number. With the
// initial bias of 72, the thresholds for k at 36, 72 and 108 are 1, 1 and 26.
std::uint64_t threshold(std::uint64_t k, std::uint64_t bias)
{
    if (k <= bias)
        return t_min;
    if (k >= bias + t_max)
        return t_max;
    return k - bias;
}

// Letters of either case stand for 0 to 25 and the digits 0 to 9 for 26 to 35. Anything else, the
// hyphen included, has no value and makes the decoder fail.
std::optional<std::uint64_t> digit_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return std::nullopt;
}

// Expects a digit below 36. It writes lower case only, so encode has one spelling per label, which
// the check of A-labels in unicode_to_ascii relies on.
char digit_char(std::uint64_t digit)
{
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

// Works in two passes: the first reads the numbers and only notes what is inserted where, the
// second works out the final places. It answers nothing for a non-ASCII character before the last
// hyphen, a character that is no digit, a number cut short, a value beyond 32 bits, a surrogate or
// a code point past 0x10FFFF. Empty input gives empty output.
std::optional<std::u32string> decode(std::u32string_view input)
{
    struct Insertion {
        std::uint64_t index;
        char32_t code_point;
    };
    std::vector<Insertion> insertions;
    std::size_t in = 0;
    std::size_t delimiter = input.rfind(U'-');
    // The last hyphen is the separator, so earlier ones belong to the literal text. A hyphen at
    // position 0 separates nothing and is left for the digit loop, which refuses it.
    if (delimiter != std::u32string_view::npos && delimiter > 0) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            if (input[j] >= 0x80)
                return std::nullopt;
            insertions.push_back({ j, input[j] });
        }
        in = delimiter + 1;
    }
    std::uint64_t n = initial_n;
    std::uint64_t i = 0;
    std::uint64_t bias = initial_bias;
    std::uint64_t length = insertions.size();
    while (in < input.size()) {
        std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint64_t k = base;; k += base) {
            if (in >= input.size())
                return std::nullopt;
            auto digit = digit_value(input[in++]);
            if (!digit)
                return std::nullopt;
            // Tested before the multiplication, so that i never exceeds 32 bits. The weight w
            // starts at 1 and only grows, so the division is sound.
            if (*digit > (max_int - i) / w)
                return std::nullopt;
            i += *digit * w;
            std::uint64_t t = threshold(k, bias);
            if (*digit < t)
                break;
            // The threshold is at most 26, so base - t is at least 10 and can neither divide by
            // zero nor stop the weight from growing.
            if (w > max_int / (base - t))
                return std::nullopt;
            w *= base - t;
        }
        // The number of points includes the one about to be inserted. After an insertion i is at
        // least 1, so old_i is 0 for the first number alone and the stronger damping is used once.
        bias = adapt(i - old_i, length + 1, old_i == 0);
        if (i / (length + 1) > max_int - n)
            return std::nullopt;
        // One number holds both answers: the quotient by the number of possible places moves the
        // code point on, and the remainder is the place. For bcher-kva the number is 745 and there
        // are 6 places, so n becomes 128 + 124 = 252 and i becomes 1, which puts ü after the b.
        n += i / (length + 1);
        i %= length + 1;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        insertions.push_back({ i, static_cast<char32_t>(n) });
        ++length;
        // Moves past the inserted code point, so a following number of 0 puts the same code point
        // directly after it.
        ++i;
    }
    // Each insertion went in at an index of the text as it stood then; walking them backwards over
    // the free slots of the final text finds where each one ends up.
    std::u32string output(insertions.size(), U'\0');
    // Going backwards, the latest insertion knows its final place, and each earlier one takes the
    // matching place among those still free. For bücher the ü with index 1 takes slot 1; the r
    // with index 4 then takes the fifth free slot, which is slot 5.
    PositionCounter free_slots(insertions.size(), true);
    for (std::size_t r = insertions.size(); r-- > 0;) {
        std::size_t slot = free_slots.find(insertions[r].index + 1);
        output[slot] = insertions[r].code_point;
        free_slots.add(slot, -1);
    }
    return output;
}

// Writes the ASCII characters first, then one number per remaining code point in rising order of
// value. Instead of scanning the label again for every value, it sorts those code points once and
// lets the counter tell how many smaller ones lie between two positions. It answers nothing when a
// number would pass 32 bits.
std::optional<std::string> encode(std::u32string_view input)
{
    std::string output;
    struct Occurrence {
        char32_t code_point;
        std::size_t position;
    };
    std::vector<Occurrence> others;
    PositionCounter smaller(input.size(), false);
    for (std::size_t p = 0; p < input.size(); ++p) {
        if (input[p] < 0x80) {
            output.push_back(static_cast<char>(input[p]));
            smaller.add(p, 1);
        } else {
            others.push_back({ input[p], p });
        }
    }
    std::uint64_t const basic = output.size();
    // The number of code points the decoder will already have at this moment; it sets the number
    // of possible places and goes up with each one written.
    std::uint64_t handled = basic;
    // A label without ASCII characters gets no separator, matching decode, which takes no hyphen
    // at position 0 as one.
    if (basic > 0)
        output.push_back('-');
    std::sort(others.begin(), others.end(), [](Occurrence const& a, Occurrence const& b) {
        // Equal code points stay in text order, because the distances below are measured forwards
        // from one to the next.
        return a.code_point != b.code_point ? a.code_point < b.code_point : a.position < b.position;
    });
    std::uint64_t n = initial_n;
    std::uint64_t delta = 0;
    std::uint64_t bias = initial_bias;
    std::size_t group = 0;
    while (group < others.size()) {
        char32_t m = others[group].code_point;
        std::size_t group_end = group;
        while (group_end < others.size() && others[group_end].code_point == m)
            ++group_end;
        // The sort keeps m at or above n, so the subtraction cannot wrap. The bound is tested by
        // division because the product is what could grow too large.
        if ((m - n) > (max_int - delta) / (handled + 1))
            return std::nullopt;
        // Moving on by one code point value costs the decoder a full round over all handled + 1
        // places.
        delta += (m - n) * (handled + 1);
        n = m;
        std::size_t from = 0;
        for (std::size_t q = group; q < group_end; ++q) {
            std::size_t position = others[q].position;
            // Only smaller code points exist in the decoder's text so far, so only they add to the
            // distance. In bücher the b alone lies before ü, which brings the delta from 744 to
            // 745.
            std::uint64_t between = smaller.count_before(position) - smaller.count_before(from);
            if (between > max_int - delta)
                return std::nullopt;
            delta += between;
            std::uint64_t value = delta;
            for (std::uint64_t k = base;; k += base) {
                std::uint64_t t = threshold(k, bias);
                if (value < t)
                    break;
                // Writes the low digit first, each with its own threshold. For 745 and bias 72,
                // the first digit is 1 + 744 % 35 = 10, or k, and leaves 21; the next is 1 + 20 %
                // 35 = 21, or v, and leaves 0; that is below the threshold 26 and closes the
                // number as a. The result is kva.
                output.push_back(digit_char(t + (value - t) % (base - t)));
                value = (value - t) / (base - t);
            }
            output.push_back(digit_char(value));
            // This comparison is true for the first number alone, which matches the decoder's test
            // of old_i.
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
            from = position + 1;
        }
        // Completes the round after the last occurrence: the smaller code points still to the
        // right are counted, and one more step leads to the next code point value.
        std::uint64_t after = smaller.count_before(input.size()) - smaller.count_before(from);
        if (after + 1 > max_int - delta)
            return std::nullopt;
        delta += after + 1;
        ++n;
        // From the next group on, these code points count among the smaller ones, since the
        // decoder will have placed them.
        for (std::size_t q = group; q < group_end; ++q)
            smaller.add(others[q].position, 1);
        group = group_end;
    }
    return output;
}

}

// ---------------------------------------------------------------------------------------------
// Unicode facts for domain names, learned from libidn2
// ---------------------------------------------------------------------------------------------

// libidn2 holds the IDNA mapping table, normalisation and the character properties that domain
// names need, but it only answers questions about whole domain names, and it adds IDNA2008 rules
// (symbols refused, hyphen positions checked) that web addresses do not follow. So every fact
// about a code point is learned by asking libidn2 about a short, carefully chosen string in which
// only that fact can make a difference, and the rules themselves are applied here. Each host
// learns afresh, so nothing is shared between threads.

// Classes of the bidirectional rule for domain names, merged where the rule treats them alike.
enum class BidiGroup : std::uint8_t {
    LeftToRight, // L
    RightToLeft, // R and AL
    ArabicNumber, // AN
    EuropeanNumber, // EN
    Neutral, // ES, CS, ET, ON and BN
    NonspacingMark, // NSM
    Other, // B, S, WS and the explicit formatting classes
};

// What mapping does with a code point: keep it, replace it by its mapping, drop it, or fail the
// whole domain.
enum class Status : std::uint8_t {
    Valid,
    Mapped,
    Ignored,
    Disallowed,
};

// What is known of one code point. UnicodeFacts::learn fills the status, mark and mapping; the
// optional fields stay empty until their question is first asked, because an answer may cost a
// call into libidn2. The default status is the one that remains when no question yields a mapping.
struct Facts {
    Status status { Status::Disallowed };
    // Whether the code point has General_Category Mark; known for valid code points.
    bool mark { false };
    // The code point itself when valid, its replacement when mapped. It is empty both for ignored
    // and for disallowed code points, so the status has to be read first.
    std::u32string mapping;
    std::optional<bool> rtl_or_arabic_number;
    std::optional<BidiGroup> bidi;
    std::optional<bool> virama;
    std::optional<bool> joins_left;
    std::optional<bool> joins_right;
    std::optional<bool> transparent;
};

constexpr char32_t zero_width_non_joiner = 0x200C;
constexpr char32_t zero_width_joiner = 0x200D;
// ARABIC LETTER BEH: right-to-left, dual-joining, and composes with no mark.
constexpr char32_t beh = 0x0628;

// The four code points that non-transitional processing keeps although transitional processing
// maps them away. libidn2 is asked in transitional mode (which skips its IDNA2008 checks), so
// these are answered here.
bool is_deviation(char32_t c)
{
    return c == 0x00DF || c == 0x03C2 || c == zero_width_non_joiner || c == zero_width_joiner;
}

// Hangul vowel and trailing consonant jamo compose algorithmically with the syllable before them
// although they are not marks.
bool is_hangul_vowel_or_trailing_jamo(char32_t c)
{
    return (c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2);
}

// The direction of a code point libidn2 refuses for an IDNA2008 reason before it reaches its
// bidirectional check. `refusal` is its answer: IDNA2008 disallows mostly symbols and punctuation,
// which are neutral, while code points its IDNA2008 data does not know yet are mostly letters.
// Marks are non-spacing, and the ranges the Unicode Character Database makes right-to-left by
// default stay right-to-left.
BidiGroup refused_code_point_bidi(char32_t c, bool mark, int refusal)
{
    // Marks are settled before the ranges, since a mark inside a right-to-left block still counts
    // as non-spacing.
    if (mark)
        return BidiGroup::NonspacingMark;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF)
        || (c >= 0x1E800 && c <= 0x1EFFF))
        return BidiGroup::RightToLeft;
    return refusal == IDN2_UNASSIGNED ? BidiGroup::LeftToRight : BidiGroup::Neutral;
}

// libidn2 2.3.3 carries the IDNA mapping table of Unicode 14, which still refused a few letters and
// format characters only for compatibility with IDNA2003, and mapped CAPITAL SHARP S to "ss". Web
// addresses follow the current table, where these are mapped or ignored like their neighbours;
// this answers for exactly those code points (a mapping, or an empty string for an ignored one)
// and leaves every other code point to libidn2.
std::optional<std::u32string> newer_table_entry(char32_t c)
{
    switch (c) {
    case 0x04C0: // CYRILLIC LETTER PALOCHKA
        return U"\u04CF";
    case 0x1E9E: // LATIN CAPITAL LETTER SHARP S
        return U"\u00DF";
    case 0x2132: // TURNED CAPITAL F
        return U"\u214E";
    case 0x2183: // ROMAN NUMERAL REVERSED ONE HUNDRED
        return U"\u2184";
    // CJK compatibility ideographs whose decompositions were corrected after IDNA2003.
    case 0x2F868:
        return U"\u36FC";
    case 0x2F874:
        return U"\u5F53";
    case 0x2F91F:
        return U"\U000243AB";
    case 0x2F95F:
        return U"\u7AEE";
    case 0x2F9BF:
        return U"\u45D7";
    // Hangul fillers, inherent Khmer vowels, the Mongolian vowel separator, invisible operators,
    // deprecated format characters and musical format controls: default-ignorable, so ignored.
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x180E:
    case 0x2061:
    case 0x2062:
    case 0x2063:
    case 0x3164:
    case 0xFFA0:
        return std::u32string();
    default:
        break;
    }
    // GEORGIAN CAPITAL LETTER AN to HOE map to the small Nuskhuri letters.
    if (c >= 0x10A0 && c <= 0x10C5)
        return std::u32string(1, c - 0x10A0 + 0x2D00);
    if ((c >= 0x206A && c <= 0x206F) || (c >= 0x1D173 && c <= 0x1D17A))
        return std::u32string();
    // No entry is different from the empty string returned above: it sends the caller on to
    // libidn2, while an empty string means ignored.
    return std::nullopt;
}

// One answer from libidn2. The output may be read only while rc is IDN2_OK; after a failure it can
// be empty or partial.
struct Probe {
    int rc { IDN2_OK };
    std::u32string output;
};

// Runs libidn2's lookup over `text` and reads its ASCII answer back as code points.
Probe probe(std::u32string_view text, int mode)
{
    // Held in a local variable so that the pointer passed below stays good during the call. The
    // text is handed over as a C string, so a NUL would cut it short.
    std::string utf8 = encode_utf8(text);
    std::uint8_t* raw = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<std::uint8_t const*>(utf8.c_str()), &raw, mode | IDN2_NO_ALABEL_ROUNDTRIP);
    Probe result { rc, {} };
    if (rc == IDN2_OK && raw) {
        std::string_view answer(reinterpret_cast<char const*>(raw));
        std::size_t start = 0;
        while (true) {
            std::size_t dot = answer.find('.', start);
            std::string_view label = answer.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (label.starts_with("xn--")) {
                // The lookup answers with A-labels for non-ASCII text, so each one is decoded to
                // see which code points mapping and normalisation left.
                std::u32string encoded(label.begin() + 4, label.end());
                auto decoded = punycode::decode(encoded);
                if (!decoded) {
                    // An undecodable answer is reported through the same code as a refusal, so
                    // callers have a single value to test.
                    result.rc = IDN2_PUNYCODE_BAD_INPUT;
                    break;
                }
                result.output += *decoded;
            } else {
                result.output.append(label.begin(), label.end());
            }
            if (dot == std::string_view::npos)
                break;
            result.output.push_back(U'.');
            start = dot + 1;
        }
    }
    // Both the answer and its labels are views into this buffer, so it is released only after the
    // last one has been copied into the output. Failed lookups and the early exit from the loop
    // pass here too.
    idn2_free(raw);
    return result;
}

// Whether libidn2 got past its joiner check: it runs the checks in a fixed order and stops at the
// first that fails, so these answers all come from checks made after it.
bool passed_joiner_check(int rc)
{
    return rc == IDN2_OK || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE || rc == IDN2_UNASSIGNED || rc == IDN2_BIDI;
}

// Whether libidn2 reached its bidirectional check at all; a refusal before it says nothing about
// direction.
bool reached_bidi_check(int rc)
{
    return rc == IDN2_OK || rc == IDN2_BIDI;
}

// Remembers what has been asked about each code point, so a repeated letter costs one set of
// questions. Even plain queries can add to the map, so an object must not be shared between
// threads without a lock.
class UnicodeFacts {
public:
    Facts const& facts(char32_t c)
    {
        // The map keeps its elements in place when it grows, so a returned reference stays good
        // while other code points are added.
        auto found = m_facts.find(c);
        if (found != m_facts.end())
            return found->second;
        return m_facts.emplace(c, learn(c)).first->second;
    }

    // No ASCII character is a mark, so the shortcut spares the lookup.
    bool is_mark(char32_t c) { return c >= 0x80 && facts(c).mark; }

    // Whether a code point may stand in a label as it is: valid, or a deviation, which
    // non-transitional processing keeps.
    bool is_valid(char32_t c) { return facts(c).status == Status::Valid; }

    bool is_rtl_or_arabic_number(char32_t c)
    {
        if (c < 0x80)
            return false;
        Facts& entry = mutable_facts(c);
        if (!entry.rtl_or_arabic_number) {
            if (is_deviation(c)) {
                entry.rtl_or_arabic_number = false;
            } else {
                // After a left-to-right letter, libidn2's rule fails exactly when the label has a
                // right-to-left letter or an Arabic digit, since only then does it check the rule.
                Probe answer = probe(std::u32string { U'a', c }, IDN2_NONTRANSITIONAL);
                if (reached_bidi_check(answer.rc)) {
                    entry.rtl_or_arabic_number = answer.rc == IDN2_BIDI;
                } else {
                    // When libidn2 stops before its direction check, the direction is estimated
                    // from the code point and its answer. Storing it in the bidi field as well
                    // keeps the two questions in agreement, because bidi() will find it there and
                    // not ask again.
                    entry.bidi = refused_code_point_bidi(c, entry.mark, answer.rc);
                    entry.rtl_or_arabic_number = entry.bidi == BidiGroup::RightToLeft || entry.bidi == BidiGroup::ArabicNumber;
                }
            }
        }
        return *entry.rtl_or_arabic_number;
    }

    BidiGroup bidi(char32_t c)
    {
        if (c < 0x80)
            return ascii_bidi(c);
        // Has to come before the test of entry.bidi, since this call may fill that field and also
        // supplies the flag that learn_bidi needs.
        bool rtl = is_rtl_or_arabic_number(c);
        Facts& entry = mutable_facts(c);
        if (!entry.bidi)
            entry.bidi = learn_bidi(c, rtl, entry.mark);
        return *entry.bidi;
    }

    // A joiner is allowed after a virama and nowhere else without other context.
    bool is_virama(char32_t c) { return joiner_fact(c, &Facts::virama, { U'a', c, zero_width_joiner }); }

    // Joining_Type L or D: joins to the letter after it.
    bool joins_left(char32_t c) { return joiner_fact(c, &Facts::joins_left, { c, zero_width_non_joiner, beh }); }

    // Joining_Type R or D: joins to the letter before it.
    bool joins_right(char32_t c) { return joiner_fact(c, &Facts::joins_right, { beh, zero_width_non_joiner, c }); }

    // Joining_Type T: transparent to joining.
    bool is_transparent(char32_t c)
    {
        if (c < 0x80 || is_deviation(c))
            return false;
        // A letter that joins to the next one would also pass the question below, so that case is
        // settled first. What passes without joining itself passes only because the check looked
        // through it to the letter before.
        bool left = joins_left(c);
        Facts& entry = mutable_facts(c);
        if (!entry.transparent) {
            bool passed = passed_joiner_check(probe(std::u32string { beh, c, zero_width_non_joiner, beh }, IDN2_NONTRANSITIONAL).rc);
            entry.transparent = passed && !left;
        }
        return *entry.transparent;
    }

    // Canonical composition (NFC) of a label made of valid code points.
    std::optional<std::u32string> normalize(std::u32string_view label)
    {
        std::u32string output;
        output.reserve(label.size());
        std::size_t i = 0;
        while (i < label.size()) {
            // A run from one starter up to the next cannot interact with its neighbours under
            // normalisation, so each is normalised on its own and libidn2 only ever sees a few
            // code points at a time.
            std::size_t j = i + 1;
            while (j < label.size() && !starts_normalization_run(label[j]))
                ++j;
            if (j - i == 1) {
                output.push_back(label[i]);
            } else {
                auto run = normalize_run(label.substr(i, j - i));
                if (!run)
                    return std::nullopt;
                output += *run;
            }
            i = j;
        }
        return output;
    }

private:
    Facts& mutable_facts(char32_t c)
    {
        // The call inserts the entry when it is absent, so the lookup after it cannot miss.
        facts(c);
        return m_facts.find(c)->second;
    }

    // One yes/no fact about a code point, learned once from whether libidn2's joiner check
    // passes on `text`.
    bool joiner_fact(char32_t c, std::optional<bool> Facts::*slot, std::u32string const& text)
    {
        // ASCII and the deviations take no part in joining questions and are answered without
        // libidn2, so their fields stay empty. For the rest, the member pointer picks the field
        // that holds the answer between calls.
        if (c < 0x80 || is_deviation(c))
            return false;
        Facts& entry = mutable_facts(c);
        if (!(entry.*slot))
            entry.*slot = passed_joiner_check(probe(text, IDN2_NONTRANSITIONAL).rc);
        return *(entry.*slot);
    }

    static BidiGroup ascii_bidi(char32_t c)
    {
        if (is_ascii_alpha(c))
            return BidiGroup::LeftToRight;
        if (is_ascii_digit(c))
            return BidiGroup::EuropeanNumber;
        // Tabs, line breaks, the information separators and the space have no place in a label
        // under the bidirectional rule; satisfies_bidi_rule refuses this group outright.
        if (c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || (c >= 0x1C && c <= 0x20))
            return BidiGroup::Other;
        return BidiGroup::Neutral;
    }

    static BidiGroup learn_bidi(char32_t c, bool rtl, bool mark)
    {
        // This test and the next cover all four deviations, which are answered from fixed
        // knowledge just as in is_rtl_or_arabic_number.
        if (c == 0x00DF || c == 0x03C2)
            return BidiGroup::LeftToRight;
        if (c == zero_width_non_joiner || c == zero_width_joiner)
            return BidiGroup::Neutral;
        if (rtl) {
            // Alone, a right-to-left letter makes a good label and an Arabic digit does not.
            int rc = probe(std::u32string { c }, IDN2_NONTRANSITIONAL).rc;
            if (!reached_bidi_check(rc))
                return refused_code_point_bidi(c, mark, rc);
            return rc == IDN2_OK ? BidiGroup::RightToLeft : BidiGroup::ArabicNumber;
        }
        // After a right-to-left letter only European digits and marks may end a label, and only
        // neutral characters may stand between two such letters.
        int rc = probe(std::u32string { beh, c }, IDN2_NONTRANSITIONAL).rc;
        if (!reached_bidi_check(rc))
            return refused_code_point_bidi(c, mark, rc);
        // Both groups may end a right-to-left label, so this question cannot tell them apart; the
        // mark flag learned earlier does.
        if (rc == IDN2_OK)
            return mark ? BidiGroup::NonspacingMark : BidiGroup::EuropeanNumber;
        rc = probe(std::u32string { beh, c, beh }, IDN2_NONTRANSITIONAL).rc;
        if (!reached_bidi_check(rc))
            return refused_code_point_bidi(c, mark, rc);
        // A neutral character fails at the end of a right-to-left label but passes between two
        // such letters. What fails in both places is treated as left-to-right.
        return rc == IDN2_OK ? BidiGroup::Neutral : BidiGroup::LeftToRight;
    }

    bool starts_normalization_run(char32_t c)
    {
        // ASCII always begins a new run. Marks and the vowel and trailing jamo stay with what
        // precedes them, since they may compose with it.
        if (c < 0x80)
            return true;
        if (is_hangul_vowel_or_trailing_jamo(c))
            return false;
        return !is_mark(c);
    }

    std::optional<std::u32string> normalize_run(std::u32string_view run)
    {
        // The run must not be empty; normalize passes only runs of two code points or more, so at
        // least one code point also remains after a deviation is taken off.
        if (is_deviation(run[0])) {
            // Transitional mode would map a deviation away; it composes with nothing, so only the
            // marks after it are normalised.
            auto rest = normalize_run_after_digit(run.substr(1));
            if (!rest)
                return std::nullopt;
            return std::u32string(1, run[0]) + *rest;
        }
        return normalize_run_after_digit(run);
    }

    // A leading digit keeps libidn2 from refusing a run that starts with a mark; no digit takes
    // part in any composition.
    static std::optional<std::u32string> normalize_run_after_digit(std::u32string_view run)
    {
        // Happens when a deviation was followed by a single code point: alone it has nothing to
        // compose with and comes back unchanged.
        if (run.size() == 1)
            return std::u32string(run);
        std::u32string text(1, U'0');
        text += run;
        Probe answer = probe(text, IDN2_TRANSITIONAL);
        // The added digit must come back in front. If it does not, the rest of the output cannot
        // be trusted to line up with the run, and the label fails.
        if (answer.rc != IDN2_OK || answer.output.empty() || answer.output[0] != U'0')
            return std::nullopt;
        return answer.output.substr(1);
    }

    // Finds the status, the mapping and whether the code point is a mark. Cases known beforehand
    // are settled first, in an order that matters: deviations and the newer table must win over
    // what libidn2 would answer. É followed by 0 comes back as é0, so its mapping is é and it is
    // mapped; é comes back as itself and is valid.
    static Facts learn(char32_t c)
    {
        Facts facts;
        if (c < 0x80) {
            // Control characters and punctuation count as valid at this stage; domain_to_ascii
            // refuses the forbidden ones once the whole domain has been converted.
            facts.status = (c >= 'A' && c <= 'Z') ? Status::Mapped : Status::Valid;
            facts.mapping = std::u32string(1, ascii_lower(c));
            return facts;
        }
        if (is_deviation(c)) {
            facts.status = Status::Valid;
            facts.mapping = std::u32string(1, c);
            return facts;
        }
        if (auto corrected = newer_table_entry(c)) {
            facts.status = corrected->empty() ? Status::Ignored : Status::Mapped;
            facts.mapping = std::move(*corrected);
            return facts;
        }
        // A trailing digit keeps a mapping to "-" from being refused for its hyphen; a mapping
        // that starts with a mark is refused as a leading mark, which is how marks are told apart.
        std::optional<std::u32string> mapping;
        Probe first = probe(std::u32string { c, U'0' }, IDN2_TRANSITIONAL);
        if (first.rc == IDN2_OK) {
            if (!first.output.empty() && first.output.back() == U'0')
                mapping = first.output.substr(0, first.output.size() - 1);
        } else if (first.rc == IDN2_DISALLOWED) {
            // Leaves the default status, disallowed, with an empty mapping. A second question is
            // not needed.
            return facts;
        } else {
            // Transitional processing refuses a mapping that contains a deviation; ask again in
            // non-transitional mode, which keeps it.
            int mode = first.rc == IDN2_INVALID_TRANSITIONAL ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
            // With a digit on both sides, a mark is no longer at the start of the label, so its
            // mapping can be read after all. The two digits are taken off again, and an answer of
            // exactly two digits means that the code point vanished.
            Probe second = probe(std::u32string { U'0', c, U'0' }, mode);
            if (second.rc == IDN2_OK && second.output.size() >= 2 && second.output.front() == U'0' && second.output.back() == U'0')
                mapping = second.output.substr(1, second.output.size() - 2);
            facts.mark = first.rc == IDN2_LEADING_COMBINING;
        }
        // No usable answer either way leaves the code point disallowed, although the mark flag may
        // already be set.
        if (!mapping)
            return facts;
        // A code point is valid only if it maps to itself alone. An empty mapping means ignored,
        // and anything else is a replacement.
        if (mapping->size() == 1 && (*mapping)[0] == c)
            facts.status = Status::Valid;
        else if (mapping->empty())
            facts.status = Status::Ignored;
        else
            facts.status = Status::Mapped;
        facts.mapping = std::move(*mapping);
        return facts;
    }

    std::unordered_map<char32_t, Facts> m_facts;
};

// ---------------------------------------------------------------------------------------------
// Domain to ASCII
// ---------------------------------------------------------------------------------------------

bool is_forbidden_host_code_point(char32_t c)
{
    // Applied directly to opaque hosts and, through is_forbidden_domain_code_point, to domains.
    // The percent sign is missing on purpose of the split: an opaque host keeps its escapes, while
    // a domain has already been decoded.
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c)
{
    // A percent sign found here remained after decoding, so it was no complete escape or was
    // itself escaped: a%2541 decodes to a%41 and is refused.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Every piece between separators, empty ones included.
template<typename Char>
std::vector<std::basic_string_view<Char>> split(std::basic_string_view<Char> text, Char separator)
{
    // Text with n separators gives n + 1 pieces, so even empty text gives one and callers may use
    // back() freely. The pieces are views and must not outlive the text.
    std::vector<std::basic_string_view<Char>> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::basic_string_view<Char>::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_ascii(std::u32string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_ace_prefix(std::u32string_view label)
{
    // The letters match in either case; the decoded part is lower-cased before it is compared.
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

// The joiner rules: a joiner after a virama; a non-joiner between letters that would otherwise
// join, with transparent marks allowed on either side.
bool joiners_allowed(std::u32string_view label, UnicodeFacts& unicode)
{
    // Walks the whole label, because each joiner needs its own context. A label without joiners
    // passes at once, and no code point is looked up for it.
    for (std::size_t i = 0; i < label.size(); ++i) {
        char32_t c = label[i];
        if (c != zero_width_joiner && c != zero_width_non_joiner)
            continue;
        // A virama before it is enough for both joiners.
        if (i > 0 && unicode.is_virama(label[i - 1]))
            continue;
        // A zero width joiner has no other permitted context; the checks below apply to the
        // non-joiner alone.
        if (c == zero_width_joiner)
            return false;
        std::size_t before = i;
        while (before > 0 && unicode.is_transparent(label[before - 1]))
            --before;
        // Stopping at 0 means that only transparent code points, or nothing at all, came before,
        // so there is no letter to join from.
        if (before == 0 || !unicode.joins_left(label[before - 1]))
            return false;
        std::size_t after = i + 1;
        while (after < label.size() && unicode.is_transparent(label[after]))
            ++after;
        if (after == label.size() || !unicode.joins_right(label[after]))
            return false;
    }
    return true;
}

// The bidirectional rule for one label of a domain name that has right-to-left text somewhere.
bool satisfies_bidi_rule(std::u32string_view label, UnicodeFacts& unicode)
{
    // Empty labels pass, which lets a domain in right-to-left script end in a dot.
    if (label.empty())
        return true;
    // The first code point fixes the direction of the label and must be a letter. A label such as
    // 1a therefore fails when another label of the domain is right-to-left, although it is fine in
    // an ordinary domain.
    BidiGroup first = unicode.bidi(label[0]);
    if (first != BidiGroup::LeftToRight && first != BidiGroup::RightToLeft)
        return false;
    bool rtl = first == BidiGroup::RightToLeft;
    bool has_european = false;
    bool has_arabic = false;
    // Remembers the group that really ends the label: marks at the end are passed over, so a
    // letter followed by marks is judged by the letter.
    std::optional<BidiGroup> last_not_mark;
    for (char32_t c : label) {
        BidiGroup group = unicode.bidi(c);
        switch (group) {
        case BidiGroup::LeftToRight:
            if (rtl)
                return false;
            break;
        case BidiGroup::RightToLeft:
            if (!rtl)
                return false;
            break;
        case BidiGroup::ArabicNumber:
            if (!rtl)
                return false;
            has_arabic = true;
            break;
        case BidiGroup::EuropeanNumber:
            has_european = true;
            break;
        case BidiGroup::Neutral:
        case BidiGroup::NonspacingMark:
            break;
        case BidiGroup::Other:
            return false;
        }
        if (group != BidiGroup::NonspacingMark)
            last_not_mark = group;
    }
    if (!last_not_mark)
        return false;
    if (rtl) {
        // A right-to-left label may use European or Arabic digits but not a mixture of both.
        if (has_european && has_arabic)
            return false;
        return *last_not_mark == BidiGroup::RightToLeft || *last_not_mark == BidiGroup::EuropeanNumber
            || *last_not_mark == BidiGroup::ArabicNumber;
    }
    return *last_not_mark == BidiGroup::LeftToRight || *last_not_mark == BidiGroup::EuropeanNumber;
}

struct Label {
    // The label as a domain name carries it: ASCII, or an A-label given in the input.
    std::u32string text;
    // What the label says: the decoded A-label, or the label itself.
    std::u32string unicode;
    // Set when the input already carried the ACE prefix. Only then is the text field filled, and
    // the output uses it as it is; other labels are written from the unicode field.
    bool from_ace { false };
};

// UTS #46 processing and conversion to ASCII, non-transitional, with CheckHyphens off, CheckBidi
// and CheckJoiners on, UseSTD3ASCIIRules off and no DNS length limits.
std::optional<std::string> unicode_to_ascii(std::u32string_view domain)
{
    // One cache serves mapping, normalisation, the joiner checks and the bidirectional rule, so a
    // code point learned in one step is not asked about again in the next.
    UnicodeFacts unicode;
    std::u32string mapped;
    mapped.reserve(domain.size());
    for (char32_t c : domain) {
        Facts const& facts = unicode.facts(c);
        switch (facts.status) {
        case Status::Valid:
            mapped.push_back(c);
            break;
        case Status::Mapped:
            mapped += facts.mapping;
            break;
        case Status::Ignored:
            break;
        case Status::Disallowed:
            return std::nullopt;
        }
    }
    // A NUL cannot reach libidn2 inside a C string, and would be refused as a forbidden domain code
    // point in any case since nothing composes with it.
    if (mapped.find(U'\0') != std::u32string::npos)
        return std::nullopt;

    std::vector<Label> labels;
    // The split follows the mapping, so a code point that maps to a full stop separates labels
    // too. The parts are views into the mapped text, which must not change while they are in use.
    for (std::u32string_view part : split(std::u32string_view(mapped), U'.')) {
        Label label;
        if (starts_with_ace_prefix(part)) {
            // An A-label is ASCII by definition; the prefix followed by other letters cannot be
            // decoded and must not be encoded a second time.
            if (!is_ascii(part))
                return std::nullopt;
            auto decoded = punycode::decode(part.substr(4));
            // Refuses a bare prefix and labels such as xn--abc-, which decode to plain ASCII and
            // so had no reason to be encoded.
            if (!decoded || decoded->empty() || is_ascii(*decoded))
                return std::nullopt;
            // Only the one canonical spelling of an A-label is accepted.
            auto reencoded = punycode::encode(*decoded);
            std::u32string lowered(part.substr(4));
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
            // The decoder reads digits of either case while the encoder writes lower case, so the
            // comparison uses the lower-cased input. Without it two different labels could stand
            // for one name.
            if (!reencoded || std::u32string(reencoded->begin(), reencoded->end()) != lowered)
                return std::nullopt;
            label.text = std::u32string(part);
            std::transform(label.text.begin(), label.text.end(), label.text.begin(), ascii_lower);
            label.unicode = std::move(*decoded);
            label.from_ace = true;
            // The decoded text has not been through the mapping. A code point that would be mapped
            // or dropped, such as an encoded capital letter, therefore fails here instead of being
            // corrected.
            if (!std::all_of(label.unicode.begin(), label.unicode.end(), [&](char32_t c) { return unicode.is_valid(c); }))
                return std::nullopt;
            auto normalized = unicode.normalize(label.unicode);
            // For the same reason the decoded text has to be in composed form already; it is
            // compared and not replaced.
            if (!normalized || *normalized != label.unicode)
                return std::nullopt;
        } else {
            auto normalized = unicode.normalize(part);
            if (!normalized)
                return std::nullopt;
            label.unicode = std::move(*normalized);
            // Mapping results and composed characters have not been judged themselves yet, so the
            // finished label is checked once more.
            if (!std::all_of(label.unicode.begin(), label.unicode.end(), [&](char32_t c) { return unicode.is_valid(c); }))
                return std::nullopt;
        }
        labels.push_back(std::move(label));
    }

    // One right-to-left letter or Arabic digit anywhere puts every label under the rule, so all
    // labels are looked at before the rule is applied to the first.
    bool bidi_domain = false;
    for (Label const& label : labels) {
        std::u32string_view text = label.unicode;
        // A label whose decoded text again starts with the prefix would look like a second
        // encoding, so it fails.
        if (starts_with_ace_prefix(text) && label.from_ace)
            return std::nullopt;
        if (!text.empty() && unicode.is_mark(text[0]))
            return std::nullopt;
        if (!joiners_allowed(text, unicode))
            return std::nullopt;
        for (char32_t c : text) {
            if (unicode.is_rtl_or_arabic_number(c)) {
                bidi_domain = true;
                break;
            }
        }
    }
    if (bidi_domain) {
        for (Label const& label : labels) {
            if (!satisfies_bidi_rule(label.unicode, unicode))
                return std::nullopt;
        }
    }

    std::string output;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            output.push_back('.');
        Label const& label = labels[i];
        // ASCII labels need no encoding, and an A-label from the input has already proved equal to
        // what encode would give.
        if (label.from_ace || is_ascii(label.unicode)) {
            output += encode_utf8(label.from_ace ? label.text : label.unicode);
            continue;
        }
        auto encoded = punycode::encode(label.unicode);
        if (!encoded)
            return std::nullopt;
        output += "xn--";
        output += *encoded;
    }
    return output;
}

std::optional<std::string> domain_to_ascii(std::u32string_view domain)
{
    std::string result;
    // Only a domain with non-ASCII characters goes through libidn2 and its rules. Both ways meet
    // again below, so the checks for emptiness and forbidden characters hold for either.
    if (is_ascii(domain)) {
        // An ASCII domain is taken as it stands, lower-cased: A-labels in it are not checked.
        result.reserve(domain.size());
        for (char32_t c : domain)
            result.push_back(static_cast<char>(ascii_lower(c)));
    } else {
        auto converted = unicode_to_ascii(domain);
        if (!converted)
            return std::nullopt;
        result = std::move(*converted);
    }
    // Besides empty input, this catches a domain whose code points were all ignored by the
    // mapping.
    if (result.empty())
        return std::nullopt;
    // Checked on the converted text, because mapping can bring forth forbidden ASCII characters:
    // the full-width solidus turns into a slash, which would otherwise end the host early when the
    // address is read again.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// IPv4 and IPv6
// ---------------------------------------------------------------------------------------------

// Values above 2^32 saturate: any of them is already too large for every part of an address.
constexpr std::uint64_t ipv4_number_saturated = std::uint64_t { 1 } << 33;

// Reads a decimal, octal or hexadecimal part by its prefix: 0x1F gives 31, 010 gives 8, and 08
// fails because 8 is no octal digit. Empty text is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // Nothing left after a prefix counts as zero. This is how both 0 and 0x are read, since a
    // single 0 does not take the octal branch but 00 and 0x do lose their prefix.
    if (input.empty())
        return 0;
    std::uint64_t value = 0;
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        // Capping after each digit keeps the next product far inside 64 bits however long the text
        // is. A capped value exceeds even the largest limit in parse_ipv4, 2^32, so it is refused
        // there.
        value = std::min(value * radix + digit, ipv4_number_saturated);
    }
    return value;
}

// Decides whether a domain has to be an IPv4 address. When it says yes, a failure of parse_ipv4
// fails the host and the text does not fall back to being a domain.
bool ends_in_a_number(std::string_view domain)
{
    auto parts = split(domain, '.');
    // One trailing dot is forgiven by looking at the part before it. A lone empty part means that
    // the domain was empty.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Plain digits count even when they are no valid number: 09 is bad octal, yet a host ending in
    // it must be treated as a broken address and not as a name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }))
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input)
{
    auto parts = split(input, '.');
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The limit for the last part is 256 for four parts, 2^24 for two and 2^32 for one. There are
    // between one and four numbers here, so the shift stays between 8 and 32.
    std::uint64_t limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    // Starts from the last number and adds the others from the top byte down: for 127.1 that is 1
    // + (127 << 24).
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address)
{
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            output.push_back('.');
    }
    return output;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the front as they are read, and only
// at the end are those after a double colon moved to the back. All elements start at zero, which
// supplies the zeros that the double colon stands for.
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input)
{
    Ipv6Address address {};
    std::size_t piece_index = 0;
    // The index of the first piece after the double colon, once one has been seen. A second one
    // fails, because the lengths of the two gaps could not be told apart.
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end gives the end marker, so the code below may look ahead without testing
    // the length.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : end_of_input; };
    if (at(pointer) == ':') {
        // A single colon at the start separates nothing and fails.
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != end_of_input) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four digits form a piece. A fifth one is left over, is neither a colon nor the
        // end, and fails below.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hexadecimal were the first decimal number of an embedded
            // IPv4 address, so they are given back and read again.
            pointer -= length;
            // The IPv4 part fills two pieces, so at most six may come before it.
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != end_of_input) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    unsigned number = at(pointer) - '0';
                    // A digit after a leading zero fails, so 01 is refused here although
                    // parse_ipv4 would read it as octal. The limit is tested on each digit, which
                    // also keeps the value small.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share one piece: 192 and 168 give 0xC0A8. The index moves on
                // after the second and the fourth number.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon at the end promises a piece that does not come.
            if (at(pointer) == end_of_input)
                return std::nullopt;
        } else if (at(pointer) != end_of_input) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Swaps the pieces read after the double colon to the back, the last one first. For 1::2
        // the 2 was stored at index 2 with compress at 2, so one swap brings it to index 7 and
        // leaves zeros in between.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without a double colon nothing fills gaps, so exactly eight pieces are required.
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(Ipv6Address const& address)
{
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    // Starting at 1 means that a single zero piece is written out and not compressed. The strict
    // comparison below keeps the earlier of two runs of equal length.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string output = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // A piece before the run has already written its own colon, so one more is enough; at
            // the start both are needed. The address 1,0,0,0,0,0,0,1 becomes [1::1], and all zeros
            // become [::].
            output += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t value = address[i];
        // The body runs at least once so that a zero piece outside the run is written as 0.
        // Leading zeros are left out.
        do {
            piece.insert(piece.begin(), digits[value & 0xF]);
            value >>= 4;
        } while (value != 0);
        output += piece;
        if (i != 7)
            output.push_back(':');
    }
    output.push_back(']');
    return output;
}

// ---------------------------------------------------------------------------------------------
// Hosts
// ---------------------------------------------------------------------------------------------

std::optional<Host> parse_opaque_host(std::u32string_view input)
{
    // Hosts of non-special schemes are neither decoded nor lower-cased nor checked as domain
    // names: non-ASCII characters are escaped, and forbidden ones fail the host.
    std::string output;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c))
            return std::nullopt;
        append_percent_encoded(output, c, EncodeSet::C0Control);
    }
    if (output.empty())
        return Host { HostKind::Empty, {} };
    return Host { HostKind::Opaque, std::move(output) };
}

// Expects the host without credentials or port. Brackets are looked at first, so IPv6 works for
// every scheme; with is_opaque set, all other text is taken as an opaque host, and numbers in it
// are not read as IPv4.
std::optional<Host> parse_host_code_points(std::u32string_view input, bool is_opaque)
{
    if (!input.empty() && input[0] == '[') {
        // The opening bracket must be matched by a closing one at the very end, so text after the
        // address fails.
        if (input.back() != ']' || input.size() < 2)
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return Host { HostKind::Ipv6, serialize_ipv6(*address) };
    }
    if (is_opaque)
        return parse_opaque_host(input);
    // Escapes stand for bytes, so the text goes back to UTF-8, is decoded, and is then read as
    // code points again: %C3%A9 becomes é before the domain rules see it.
    std::u32string domain = decode_utf8(percent_decode(encode_utf8(input)));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::nullopt;
    // Tested on the converted domain, so digits that only appear through mapping or decoding still
    // lead to an IPv4 address, and 0x7f.1 is stored as 127.0.0.1.
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address)
            return std::nullopt;
        return Host { HostKind::Ipv4, serialize_ipv4(*address) };
    }
    return Host { HostKind::Domain, std::move(*ascii) };
}

// ---------------------------------------------------------------------------------------------
// The state machine
// ---------------------------------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    // The port that an address may leave out. The file scheme is special but has no port, so it
    // gets none here.
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Takes both C: and C|, as strings of either character type. The second form is rewritten with a
// colon when the segment is stored.
template<typename Text>
bool is_windows_drive_letter(Text const& text)
{
    return text.size() == 2 && is_ascii_alpha(static_cast<char32_t>(text[0])) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The two characters must be a complete segment: C:/x and C: alone count, while C:x does not.
bool starts_with_windows_drive_letter(std::u32string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    char32_t third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return ascii_lower(static_cast<unsigned char>(x)) == ascii_lower(static_cast<unsigned char>(y));
    });
}

// Segments arrive here percent-encoded, but neither a plain dot nor an existing %2e is changed by
// that encoding, so both spellings have to be known.
bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Drops the last segment, except a lone drive letter of a file address, so that .. cannot climb
// out of C:. An empty path stays empty.
void shorten_path(Url& url)
{
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool is_c0_control_or_space(char32_t c)
{
    return c <= 0x20;
}

// Expects base to be null or a fully parsed Url, and only reads it. The result is built up in a
// local value and returned only when the end of the input has been handled.
std::optional<Url> run_parser(std::string_view raw_input, Url const* base)
{
    std::u32string decoded = decode_utf8(raw_input);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    // Trimming comes before tabs and line breaks are removed, so a space that stands inside such a
    // character at either end is trimmed as well.
    while (begin < end && is_c0_control_or_space(decoded[begin]))
        ++begin;
    while (end > begin && is_c0_control_or_space(decoded[end - 1]))
        --end;
    std::u32string input;
    input.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char32_t c = decoded[i];
        // Tabs and line breaks vanish anywhere in the address, even in the middle of the scheme or
        // host.
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    }
    // Clearing alone would keep the memory, four bytes for each code point, while the rest of the
    // address is parsed.
    decoded.clear();
    decoded.shrink_to_fit();

    Url url;
    State state = State::SchemeStart;
    // The buffer holds raw code points of the part being read, while path_buffer below holds the
    // current segment already encoded. A state that leaves must empty the buffer, or its text
    // would run into the next part.
    std::u32string buffer;
    std::string path_buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    auto const length = static_cast<std::ptrdiff_t>(input.size());
    // Signed, because stepping back from the first code point takes it to -1 until the increment
    // at the end of the loop.
    std::ptrdiff_t pointer = 0;

    auto remaining_starts_with = [&](char32_t c) { return pointer + 1 < length && input[static_cast<std::size_t>(pointer + 1)] == c; };
    // Held to the length so that a view can be taken at the end of the input too.
    auto from_pointer = [&]() { return std::u32string_view(input).substr(static_cast<std::size_t>(std::min(pointer, length))); };

    while (true) {
        char32_t c = pointer < length ? input[static_cast<std::size_t>(pointer)] : end_of_input;
        // Read before the state runs. A state that sets the scheme during its own step has to ask
        // url.is_special() again, as Scheme and Relative do.
        bool const special = url.is_special();
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer.push_back(ascii_lower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --pointer;
            }
            break;

        case State::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(ascii_lower(c));
            } else if (c == ':') {
                url.scheme = encode_utf8(buffer);
                buffer.clear();
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.is_special() && base && base->scheme == url.scheme) {
                    // With a base of the same special scheme, http:page is relative to that base,
                    // and only two slashes start a new host.
                    state = State::SpecialRelativeOrAuthority;
                } else if (url.is_special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remaining_starts_with('/')) {
                    state = State::PathOrAuthority;
                    ++pointer;
                } else {
                    url.has_opaque_path = true;
                    url.opaque_path.clear();
                    state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all: start over without one.
                buffer.clear();
                url.scheme.clear();
                state = State::NoScheme;
                // The increment at the end of the loop brings this to 0, so the whole input is
                // read again: a/b looks like a scheme until the slash.
                pointer = -1;
            }
            break;

        case State::NoScheme:
            // A relative address needs a base. A base with an opaque path has no segments to
            // resolve against, so only a new fragment can be put on it.
            if (!base || (base->has_opaque_path && c != '#'))
                return std::nullopt;
            if (base->has_opaque_path && c == '#') {
                url.scheme = base->scheme;
                url.has_opaque_path = true;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                url.fragment = std::string();
                state = State::Fragment;
            } else if (base->scheme != "file") {
                state = State::Relative;
                --pointer;
            } else {
                state = State::File;
                --pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining_starts_with('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = State::Relative;
                --pointer;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme;
            if (c == '/' || (url.is_special() && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                // Takes over everything and then removes what the input replaces: a query replaces
                // the query, a fragment keeps it, and a path drops the last segment. With base
                // path /a/b, the input c gives /a/c; an empty input keeps path and query.
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != end_of_input) {
                    url.query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --pointer;
                }
            }
            break;

        case State::RelativeSlash:
            // Two slashes name a new host, so nothing but the scheme is kept. With one slash the
            // credentials, host and port of the base stay and the path starts over.
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = State::Path;
                --pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            // Missing slashes after a special scheme are tolerated: http:host without a matching
            // base still reads host as the host.
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining_starts_with('/'))
                ++pointer;
            else
                --pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            // Skips any number of slashes and backslashes before the host.
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --pointer;
            }
            break;

        case State::Authority:
            if (c == '@') {
                // An earlier at sign turned out to belong to the credentials, so it is put back in
                // escaped form: a@b@c gives the user name a%40b and the host c.
                if (at_sign_seen)
                    buffer.insert(0, U"%40");
                at_sign_seen = true;
                for (char32_t code_point : buffer) {
                    // The first colon splits name from password and is not stored; later ones
                    // belong to the password and are escaped. The flag outlasts this loop, since
                    // another at sign may follow.
                    if (code_point == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? url.password : url.username, code_point, EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == end_of_input || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // Credentials with no host after them fail.
                if (at_sign_seen && buffer.empty())
                    return std::nullopt;
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(c);
            }
            break;

        case State::Host:
            // Inside brackets a colon is part of an IPv6 address and does not start the port.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return std::nullopt;
                auto host = parse_host_code_points(buffer, !special);
                if (!host)
                    return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::Port;
            } else if (c == end_of_input || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                if (special && buffer.empty())
                    return std::nullopt;
                auto host = parse_host_code_points(buffer, !special);
                if (!host)
                    return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer.push_back(c);
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                buffer.push_back(c);
            } else if (c == end_of_input || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char32_t digit : buffer) {
                        port = port * 10 + (digit - '0');
                        // Tested after every digit, so a long run of digits cannot overflow.
                        // Leading zeros do no harm: 00080 is port 80.
                        if (port > 65535)
                            return std::nullopt;
                    }
                    if (default_port(url.scheme) == port)
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --pointer;
            } else {
                return std::nullopt;
            }
            break;

        case State::File:
            url.scheme = "file";
            // A file address always has a host, if only an empty one; this is why href writes its
            // two slashes.
            url.host = Host { HostKind::Empty, {} };
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != end_of_input) {
                    url.query.reset();
                    // A path that starts with its own drive letter replaces the base path
                    // entirely; any other relative path drops just the last segment.
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path(url);
                    else
                        url.path.clear();
                    state = State::Path;
                    --pointer;
                }
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(from_pointer()) && !base->path.empty()
                        && is_normalized_windows_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileHost:
            if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (is_windows_drive_letter(buffer)) {
                    // The drive letter stays in the buffer and becomes the first path segment.
                    state = State::Path;
                    path_buffer = encode_utf8(buffer);
                    buffer.clear();
                } else if (buffer.empty()) {
                    url.host = Host { HostKind::Empty, {} };
                    state = State::PathStart;
                } else {
                    auto host = parse_host_code_points(buffer, !special);
                    if (!host)
                        return std::nullopt;
                    // A file on localhost is the same as one with no host, so both are stored
                    // alike.
                    if (host->kind == HostKind::Domain && host->serialized == "localhost")
                        host = Host { HostKind::Empty, {} };
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(c);
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                url.query = std::string();
                state = State::Query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::Fragment;
            } else if (c != end_of_input) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::Path:
            if (c == end_of_input || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                bool const slash = c == '/' || (special && c == '\\');
                if (is_double_dot_segment(path_buffer)) {
                    shorten_path(url);
                    // Two dots at the end leave a directory, so an empty segment is added for the
                    // closing slash: /a/b/.. becomes /a/. Before a slash the next segment supplies
                    // it.
                    if (!slash)
                        url.path.emplace_back();
                } else if (is_single_dot_segment(path_buffer) && !slash) {
                    // A single dot at the end likewise leaves a closing slash, so /a/. becomes
                    // /a/. A dot followed by a slash adds nothing.
                    url.path.emplace_back();
                } else if (!is_single_dot_segment(path_buffer)) {
                    // Only the first segment of a file path can be a drive, and it is stored with
                    // a colon so that shorten_path recognises it.
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(path_buffer))
                        path_buffer[1] = ':';
                    url.path.push_back(std::move(path_buffer));
                }
                // The string may have been moved from just above, so it is cleared to make it
                // empty for certain before the next segment.
                path_buffer.clear();
                if (c == '?') {
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                }
            } else {
                append_percent_encoded(path_buffer, c, EncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (c == '?') {
                url.query = std::string();
                state = State::Query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::Fragment;
            } else if (c == ' ') {
                // A space just before the query or fragment is escaped so that it survives being
                // read back; any other space stays as it is.
                if (remaining_starts_with('?') || remaining_starts_with('#'))
                    url.opaque_path += "%20";
                else
                    url.opaque_path.push_back(' ');
            } else if (c != end_of_input) {
                append_percent_encoded(url.opaque_path, c, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#' || c == end_of_input) {
                // Special schemes also escape the apostrophe. The query was set to an empty string
                // before this state was entered, so it can be appended to, and a lone question
                // mark leaves a query that is present but empty.
                EncodeSet set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
                for (char32_t code_point : buffer)
                    append_percent_encoded(*url.query, code_point, set);
                buffer.clear();
                if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                }
            } else {
                buffer.push_back(c);
            }
            break;

        case State::Fragment:
            if (c != end_of_input)
                append_percent_encoded(*url.fragment, c, EncodeSet::Fragment);
            break;
        }

        // The end marker has been handled and no state stepped back from it, so parsing is
        // complete. A state that did step back gets another round, in which its successor sees the
        // end.
        if (pointer >= length)
            break;
        ++pointer;
    }
    return url;
}

}

bool Url::is_special() const
{
    return is_special_scheme(scheme);
}

std::string Url::href() const
{
    std::string output = scheme + ":";
    if (host) {
        output += "//";
        if (has_credentials()) {
            output += username;
            if (!password.empty())
                output += ":" + password;
            output += "@";
        }
        output += host->serialized;
        if (port)
            output += ":" + std::to_string(*port);
    }
    // Without a host, a path that begins with an empty segment would be written as //x and read
    // back as a host. The added /. prevents this and disappears again when the address is parsed.
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty())
        output += "/.";
    output += pathname();
    if (query)
        output += "?" + *query;
    if (fragment)
        output += "#" + *fragment;
    return output;
}

std::string Url::protocol() const
{
    return scheme + ":";
}

std::string Url::host_text() const
{
    if (!host)
        return {};
    if (!port)
        return host->serialized;
    return host->serialized + ":" + std::to_string(*port);
}

std::string Url::hostname() const
{
    return host ? host->serialized : std::string();
}

std::string Url::port_text() const
{
    return port ? std::to_string(*port) : std::string();
}

// Each segment gets a slash in front: an empty list gives empty text, one empty segment gives a
// single slash, and a closing empty segment gives a closing slash.
std::string Url::pathname() const
{
    if (has_opaque_path)
        return opaque_path;
    std::string output;
    for (auto const& segment : path) {
        output.push_back('/');
        output += segment;
    }
    return output;
}

// An empty query gives empty text here, while href still writes its question mark.
std::string Url::search() const
{
    return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const
{
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

// Addresses other than web, socket, ftp and suitable blob ones have no origin that can be
// compared, and answer null as text. A port appears only when it is not the default, since the
// parser drops that one.
std::string Url::origin() const
{
    if (scheme == "blob") {
        // A blob URL belongs to the origin of the address inside it, when that is a web address.
        auto inner = parse(pathname());
        // Only http and https are followed, so the call goes one level deep and a blob inside a
        // blob answers null.
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
        std::string output = scheme + "://" + hostname();
        if (port)
            output += ":" + std::to_string(*port);
        return output;
    }
    return "null";
}

std::optional<Url> parse(std::string_view input)
{
    return run_parser(input, nullptr);
}

std::optional<Url> parse(std::string_view input, Url const& base)
{
    return run_parser(input, &base);
}

std::optional<Url> parse(std::string_view input, std::string_view base)
{
    // The base is parsed first and must be valid even when the input is a complete address. It
    // stays alive in this variable while run_parser reads it through the pointer.
    auto base_url = run_parser(base, nullptr);
    if (!base_url)
        return std::nullopt;
    return run_parser(input, &*base_url);
}

std::optional<Host> parse_host(std::string_view input)
{
    // The text is taken as a host of a special scheme: nothing is trimmed, numbers may become
    // IPv4, and empty text fails.
    return parse_host_code_points(decode_utf8(input), false);
}

// Keeps the pairs in order, repeated names included. Empty pieces, as between two ampersands, are
// skipped, but a piece such as =b counts and has an empty name.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input)
{
    std::vector<std::pair<std::string, std::string>> output;
    auto decode = [](std::string_view bytes) {
        std::string replaced(bytes);
        // Done before the escapes are decoded, so that an escaped plus, %2B, stays a plus and does
        // not become a space.
        std::replace(replaced.begin(), replaced.end(), '+', ' ');
        // Decoding and encoding again turns ill-formed bytes into U+FFFD, so names and values are
        // proper UTF-8.
        return encode_utf8(decode_utf8(percent_decode(replaced)));
    };
    for (std::string_view piece : split(input, '&')) {
        if (piece.empty())
            continue;
        std::size_t equals = piece.find('=');
        // Without an equals sign the whole piece is the name and the value is empty. Only the
        // first one splits, so a=b=c gives the value b=c.
        std::string_view name = piece.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        output.emplace_back(decode(name), decode(value));
    }
    return output;
}

}
