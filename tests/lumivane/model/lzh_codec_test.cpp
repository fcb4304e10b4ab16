/*
 * Checks the LZH stream codec by round trips, by streams put together bit by bit, and by damaged
 * input that has to be refused. Compress and Expand run the codec between memory streams, fed by
 * seeded generators so that a failure can be repeated. What the compressor writes is also read by
 * ReferenceDecoder, a second, slow decoder that records block headers and symbols, so the tests
 * can judge the form of the output as well as its bytes. BitSink goes the other way and writes
 * blocks field by field for the expander. A stream is a four-byte length followed by blocks, each
 * with a symbol count, three code tables (T, C and P) and then the coded symbols.
 */
#include "lumivane/model/data/lzh_codec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/streams.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

QByteArray Compress(const QByteArray &plain)
{
    // Each call has streams of its own and keeps nothing between calls, which is what lets the
    // thread test run both helpers side by side.
    TMemoryStream source(plain);
    TMemoryStream target;
    CompressStream(source, target);
    return target.Bytes();
}

QByteArray Expand(const QByteArray &packed)
{
    TMemoryStream source(packed);
    TMemoryStream target;
    ExpandStream(source, target);
    return target.Bytes();
}

QByteArray RandomBytes(int size, unsigned seed)
{
    // The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on every
    // platform and a failing case can be repeated from its seed alone.
    std::mt19937 rng(seed);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(rng() & 0xFF);
    return bytes;
}

QByteArray Text(int size, unsigned seed)
{
    static const char *const words[] = {"object", "Name",  "TDatabus",   "end",    "Caption",
                                        "Left",   "Top",   "Width",      "Height", "Visible",
                                        "True",   "False", "DataSource", "\r\n",   "  ",
                                        "= ",     "'",     "Table1",     "Field",  "Index"};
    std::mt19937 rng(seed);
    QByteArray text;
    // The loop starts its last round with at most size - 1 bytes and adds at most 11, the ten
    // letters of "DataSource" and one more character, so 16 spare bytes are enough.
    text.reserve(size + 16);
    while (text.size() < size) {
        // Words from a small list give the matcher many repeats; the random character after each
        // word keeps the text from becoming one long repetition.
        text += words[rng() % 20];
        text += (rng() % 3 == 0) ? ' ' : char('a' + rng() % 26);
    }
    text.truncate(size);
    return text;
}

// Text with random binary runs in between, as a component stream has.
QByteArray Mixed(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out;
    while (out.size() < size) {
        const int chunk = 64 + int(rng() % 4000);
        // Each chunk takes its seed from the outer generator, so chunks differ from each other
        // while the whole still depends on one seed.
        out += (rng() % 3 == 0) ? RandomBytes(chunk, rng()) : Text(chunk, rng());
    }
    out.truncate(size);
    return out;
}

// A bit writer for building streams by hand, most significant bit first.
class BitSink {
public:
    // Writes the low n bits of value, highest first. n may exceed 32: the test i < 32 comes before
    // the shift, so the extra leading bits are zeros and no shift is wider than the value. Put(64,
    // 0) is therefore a plain way to add 64 zero bits.
    void Put(int n, std::uint32_t value)
    {
        for (int i = n - 1; i >= 0; --i) m_bits.push_back(i < 32 && ((value >> i) & 1));
    }
    // The compressed form: the stated length, then the bits padded to whole bytes.
    QByteArray Stream(qint32 length) const
    {
        QByteArray out;
        // The length goes out with its lowest byte first, while the bits after it run from the
        // highest bit down. Stream(14) starts with the bytes 0E 00 00 00.
        for (int i = 0; i < 4; ++i) out += char((std::uint32_t(length) >> (8 * i)) & 0xFF);
        for (std::size_t i = 0; i < m_bits.size(); i += 8) {
            int byte = 0;
            // Positions past the last bit count as 0. With 155 bits written, the 20th byte holds
            // three real bits and five zeros.
            for (std::size_t k = 0; k < 8; ++k)
                byte = byte << 1 | ((i + k < m_bits.size()) ? m_bits[i + k] : 0);
            out += char(byte);
        }
        return out;
    }

private:
    std::vector<int> m_bits;
};

// An independent, plain decoder of the bit stream: canonical codes are decoded bit by bit
// from the length lists, and it records what each block header used, so tests can check the
// form of what the compressor writes.
struct BlockInfo {
    // Number of C symbols the header announces, where a match counts as one symbol however many
    // bytes it yields. The three flags below are set when a table has the short form: a count of 0
    // followed by the one symbol in use.
    int symbols = 0;
    bool singleT = false;
    bool singleC = false;
    bool singleP = false;
    std::vector<int> tSymbols; // T symbols of the C length list, with their extra fields
};

struct Symbol {
    // 0 to 255 is a literal byte; 256 to 509 is a match of c - 253 bytes, so 256 means 3 bytes and
    // 509 means 256.
    int c;    // C symbol
    int dist; // match distance (0 for a literal)
};

// Meant for the compressor's own output: it reads the length field without looking at the size of
// the input and does not check counts or symbols against the alphabets. Decode is called once per
// object, because position, blocks and symbols carry on from where they stand.
class ReferenceDecoder {
public:
    explicit ReferenceDecoder(const QByteArray &packed) : m_data(packed) {}

    QByteArray Decode()
    {
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData());
        // The top byte is cast before its shift, since moving a value of 128 or more up by 24
        // would reach the sign bit of an int.
        const std::uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
        // The bit stream starts behind the 32 bits of the length field.
        m_pos = 32;
        QByteArray out;
        int left = 0;
        // The stated length alone ends the stream; there is no end mark. A header is read when the
        // current block has no symbols left, so after the last byte no further header is asked
        // for.
        while (std::uint32_t(out.size()) < length) {
            if (left == 0) {
                ReadHeader();
                left = blocks.back().symbols;
                continue;
            }
            --left;
            const int c = m_cCode.Decode(*this);
            if (c < 256) {
                out += char(c);
                symbols.push_back({c, 0});
                continue;
            }
            const int j = m_pCode.Decode(*this);
            // P symbol j gives the number of extra bits: 0 stands for d = 0, and any other j for
            // 2^(j-1) plus j - 1 bits. For j = 2 that is 2 or 3; for j = 13, the highest, it is
            // 4096 + 4095 = 8191 at most. The distance is d + 1, so it ends at 8192.
            int d = j == 0 ? 0 : (1 << (j - 1)) + int(Bits(j - 1));
            symbols.push_back({c, d + 1});
            // Copies byte by byte because a match may overlap its own output: at d = 0 each new
            // byte repeats the one just added, which turns a single byte into a run.
            for (int k = 0; k < c - 253; ++k) out += out[out.size() - d - 1];
        }
        // The last match may run past the stated length, so the surplus is cut off here.
        out.truncate(int(length));
        // Bits hands out zeros behind the end yet keeps counting, so one comparison at the end
        // shows whether more was read than the stream holds. Padding bits inside the last byte are
        // allowed.
        if (m_pos > std::size_t(m_data.size()) * 8) throw std::runtime_error("read past the end");
        return out;
    }

    std::vector<BlockInfo> blocks;
    std::vector<Symbol> symbols;

private:
    struct Code {
        std::vector<int> lengths;
        // Zero or more means the table has one symbol, which takes no bits in the stream; -1 means
        // the arrays below are in use.
        int single = -1;
        // Canonical code by length: how many codes, the first code, where its symbols start.
        std::array<int, 17> count{};
        std::array<int, 17> first{};
        std::array<int, 17> offset{};
        // Symbols ordered by code length, then by symbol number, which is the order in which
        // canonical codes are handed out.
        std::vector<int> sorted;

        // Derives the codes from the lengths alone. Lengths 1, 2, 2 for symbols 0, 1, 2 give
        // sorted = 0, 1, 2 and first[2] = (0 + 1) << 1 = 2, hence the codes 0, 10 and 11. Symbols
        // of length 0 get no code.
        void Prepare()
        {
            for (int len = 1; len <= 16; ++len) {
                offset[std::size_t(len)] = int(sorted.size());
                for (std::size_t s = 0; s < lengths.size(); ++s)
                    if (lengths[s] == len) sorted.push_back(int(s));
                count[std::size_t(len)] = int(sorted.size()) - offset[std::size_t(len)];
                first[std::size_t(len)] =
                    len == 1 ? 0 : (first[std::size_t(len - 1)] + count[std::size_t(len - 1)]) << 1;
            }
        }

        int Decode(ReferenceDecoder &r) const
        {
            if (single >= 0) return single;
            int code = 0;
            for (std::size_t len = 1; len <= 16; ++len) {
                code = code << 1 | int(r.Bits(1));
                // Codes of one length are consecutive numbers, so the distance from the first of
                // them is the place in sorted. With the lengths 1, 2, 2, a bit 1 gives index 1
                // where only one code exists, so another bit is taken; 11 is then 3 - 2 = 1, the
                // second symbol of length 2.
                const int index = code - first[len];
                if (index >= 0 && index < count[len])
                    return sorted[std::size_t(offset[len] + index)];
            }
            // Reached when 16 bits match no code, as can happen with an incomplete table.
            throw std::runtime_error("no code");
        }
    };

    std::uint32_t Bits(int n)
    {
        std::uint32_t v = 0;
        // The position moves on even behind the end of the data; the final check in Decode depends
        // on that.
        for (int i = 0; i < n; ++i, ++m_pos) {
            const std::size_t byte = m_pos / 8;
            const int bit =
                byte < std::size_t(m_data.size())
                    ? (static_cast<unsigned char>(m_data[qsizetype(byte)]) >> (7 - m_pos % 8)) & 1
                    : 0;
            v = v << 1 | std::uint32_t(bit);
        }
        return v;
    }

    // Reads the T or the P table, which differ in alphabet, in the width of the count and in the
    // zero field that T has after its third length.
    Code ReadPt(int alphabet, int nbits, int special, bool &single)
    {
        Code code;
        const int n = int(Bits(nbits));
        if (n == 0) {
            // The symbol is written in the same width as the count: five bits for T, four for P.
            code.single = int(Bits(nbits));
            single = true;
            return code;
        }
        code.lengths.assign(std::size_t(alphabet), 0);
        int i = 0;
        while (i < n) {
            int len = int(Bits(3));
            // Lengths up to 6 fit the three bits. From 7 on, each further 1 bit adds one and a 0
            // bit ends the number, so 111 110 is 7 + 2 = 9.
            if (len == 7)
                while (Bits(1) == 1) ++len;
            code.lengths[std::size_t(i++)] = len;
            // i has already moved on, so special = 3 means after the third length; the two bits
            // then tell how many of the next lengths are zero. With -1 the condition never holds,
            // as i is at least 1 here.
            if (i == special)
                for (int z = int(Bits(2)); z > 0; --z) code.lengths[std::size_t(i++)] = 0;
        }
        code.Prepare();
        return code;
    }

    void ReadHeader()
    {
        BlockInfo info;
        info.symbols = int(Bits(16));
        // The T table has to come first, because the C lengths that follow are coded with it. It
        // is needed no longer than this header.
        Code t = ReadPt(19, 5, 3, info.singleT);
        const int n = int(Bits(9));
        // The code object outlives a block, so it starts afresh; otherwise a one-symbol table from
        // the block before would keep its single value and hide the new lengths.
        m_cCode = Code();
        if (n == 0) {
            m_cCode.single = int(Bits(9));
            info.singleC = true;
        } else {
            // 256 literals and 254 match lengths make 510 symbols. Those from n on are not in the
            // stream and keep length 0.
            m_cCode.lengths.assign(510, 0);
            int i = 0;
            while (i < n) {
                const int s = t.Decode(*this);
                info.tSymbols.push_back(s);
                // T symbols 0, 1 and 2 describe runs of zero lengths: one zero, 3 to 18, and 20 or
                // more. From 3 on, the symbol is a real length plus 2, so 3 means length 1 and 18
                // means length 16.
                if (s == 0) {
                    ++i;
                } else if (s == 1) {
                    const int r = int(Bits(4));
                    // Adding 100 keeps the run field apart from T symbols, which end at 18. The
                    // field of symbol 2 is not recorded.
                    info.tSymbols.push_back(100 + r);
                    i += r + 3;
                } else if (s == 2) {
                    i += int(Bits(9)) + 20;
                } else {
                    m_cCode.lengths[std::size_t(i++)] = s - 2;
                }
            }
        }
        if (m_cCode.single < 0) m_cCode.Prepare();
        m_pCode = ReadPt(14, 4, -1, info.singleP);
        blocks.push_back(info);
    }

    QByteArray m_data;
    std::size_t m_pos = 0;
    Code m_cCode;
    Code m_pCode;
};

// Asks for both the codec's exception type and its exact message. An exception of another type is
// not caught here and fails the test that called.
void ExpectCorrupt(const QByteArray &packed)
{
    try {
        Expand(packed);
        ADD_FAILURE() << "expanded without error: " << packed.toHex().toStdString();
    } catch (const ECompressorError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Stream is corrupt"));
    }
}

// ---------------------------------------------------------------------------------------------
// Known bytes

TEST(LzhCodec, SingleByteBothWays)
{
    // After the length 1 come the bits: 16 for one symbol, 5 + 5 zeros for a one-symbol T table, 9
    // zeros and then 001100001 = 97 for the only C symbol 'a', and 4 + 4 zeros for P. That makes
    // 52 bits, padded to seven bytes; the literal itself costs none.
    const QByteArray packed = QByteArray::fromHex("0100000000010000061000");
    EXPECT_EQ(Compress(QByteArray("a")), packed);
    EXPECT_EQ(Expand(packed), QByteArray("a"));
}

TEST(LzhCodec, EmptyInput)
{
    const QByteArray packed = Compress(QByteArray());
    // Only the length field is laid down for empty input; what the compressor puts behind it is
    // left open.
    ASSERT_GE(packed.size(), 4);
    EXPECT_EQ(packed.left(4), QByteArray(4, '\0'));
    EXPECT_EQ(Expand(packed), QByteArray());
    // A length of 0 produces nothing, whatever follows it.
    EXPECT_EQ(Expand(QByteArray::fromHex("00000000ffffffffdeadbeef")), QByteArray());
}

// ---------------------------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    const char *kind;
    int size;
};

TEST(LzhCodec, RoundTrips)
{
    // Sizes cluster around limits of the format: 3 is the shortest match, 256 the longest, so 257
    // equal bytes are one literal and one full match, and 8192 is the greatest distance.
    const RoundTripCase cases[] = {
        {"random", 1},       {"random", 2},     {"random", 3},      {"random", 257},
        {"random", 8191},    {"random", 8192},  {"random", 8193},   {"random", 70000},
        {"text", 3},         {"text", 255},     {"text", 8193},     {"text", 20000},
        {"text", 300000},    {"equal", 2},      {"equal", 3},       {"equal", 4},
        {"equal", 257},      {"equal", 258},    {"equal", 8193},    {"equal", 140000},
        {"mixed", 17000},    {"mixed", 200000}, {"mixed", 3000000}, {"periodic", 100000},
        {"random", 1 << 20},
    };
    // Moves on with every generated input, so adding a case in the middle changes the data of the
    // cases behind it.
    unsigned seed = 1;
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const std::string kind = c.kind;
        QByteArray plain;
        if (kind == "random")
            plain = RandomBytes(c.size, seed++);
        else if (kind == "text")
            plain = Text(c.size, seed++);
        else if (kind == "equal")
            plain = QByteArray(c.size, 'z');
        else if (kind == "mixed")
            plain = Mixed(c.size, seed++);
        else {
            // Period longer than the window: no match can reach the previous copy.
            const QByteArray period = RandomBytes(8200, seed++);
            while (plain.size() < c.size) plain += period;
            plain.truncate(c.size);
        }
        const QByteArray packed = Compress(plain);
        const auto *p = reinterpret_cast<const unsigned char *>(packed.constData());
        EXPECT_EQ(qint32(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24), plain.size());
        ASSERT_EQ(Expand(packed), plain);
        ReferenceDecoder reference(packed);
        // Read by the second decoder too, since an error made alike in compressor and expander
        // would still pass a round trip.
        ASSERT_EQ(reference.Decode(), plain);
        if (kind == "random" && c.size >= 8192) {
            // Noise cannot shrink, so this limits the growth: 8192 bytes may become at most 8192 +
            // 163 + 63.
            EXPECT_LT(packed.size(), plain.size() + plain.size() / 50 + 64);
        }
        if (kind == "text" && c.size >= 20000) {
            EXPECT_LT(packed.size(), plain.size() / 2);
        }
    }
}

TEST(LzhCodec, RoundTripsEveryShortTextOverThreeLetters)
{
    // Tiny inputs give the smallest block headers (one-symbol tables, code lengths that take
    // no bits), which the stated-length bound has to allow.
    for (int length = 1; length <= 5; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i) combinations *= 3;
        for (int n = 0; n < combinations; ++n) {
            QByteArray plain;
            // The base-3 digits of n pick the letters, lowest first: n = 5 at length 2 gives the
            // bytes 2 and 1. Counting n up to 3^length covers each text once.
            for (int i = 0, v = n; i < length; ++i, v /= 3) plain += char(v % 3);
            ASSERT_EQ(Expand(Compress(plain)), plain) << plain.toHex().toStdString();
        }
    }
}

TEST(LzhCodec, AllEqualBytesAreOneLiteralAndLongMatchesAtDistanceOne)
{
    const QByteArray plain(3 << 20, '\0');
    const QByteArray packed = Compress(plain);
    // Once a block uses one C symbol and one P symbol, its matches take no bits and only headers
    // remain, which is why 3 MiB can fit in so little.
    EXPECT_LT(packed.size(), 8000);
    ReferenceDecoder reference(packed);
    ASSERT_EQ(reference.Decode(), plain);
    ASSERT_GE(reference.symbols.size(), 2u);
    EXPECT_EQ(reference.symbols[0].c, 0);
    EXPECT_EQ(reference.symbols[0].dist, 0);
    // Leaves out the last symbol, which has a shorter rest to cover: 3145728 bytes are one
    // literal, 12287 matches of 256, and 255 bytes more.
    for (std::size_t i = 1; i + 1 < reference.symbols.size(); ++i) {
        ASSERT_EQ(reference.symbols[i].c, 509) << i;
        ASSERT_EQ(reference.symbols[i].dist, 1) << i;
    }
    // Blocks after the first hold nothing but the one match symbol: one-symbol C and P tables,
    // and the T table that goes with the one-symbol C form.
    ASSERT_GE(reference.blocks.size(), 2u);
    // The first block holds the literal as well as the match symbol, so its C table needs two
    // codes.
    EXPECT_FALSE(reference.blocks[0].singleC);
    const BlockInfo &second = reference.blocks[1];
    EXPECT_TRUE(second.singleC);
    EXPECT_TRUE(second.singleT);
    EXPECT_TRUE(second.singleP);
    EXPECT_EQ(Expand(packed), plain);
}

// A run of 19 falls between the two run symbols: symbol 1 ends at 15 + 3 = 18 zeros and symbol 2
// begins at 20. It has to be split into a single zero and a run of 18.
TEST(LzhCodec, RunOfNineteenZeroLengthsIsTwoCodeLengthSymbols)
{
    // Literals 'A' (65) and 'U' (85) with the 19 symbols 66..84 unused in between.
    QByteArray plain;
    std::mt19937 rng(7);
    for (int i = 0; i < 600; ++i) plain += (rng() & 1) ? 'A' : 'U';
    const QByteArray packed = Compress(plain);
    ReferenceDecoder reference(packed);
    ASSERT_EQ(reference.Decode(), plain);
    ASSERT_FALSE(reference.blocks.empty());
    const std::vector<int> &t = reference.blocks[0].tSymbols;
    // T symbol 0, then T symbol 1 with the 4-bit field 15 (recorded as 115).
    bool found = false;
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i] == 0 && t[i + 1] == 1 && t[i + 2] == 115) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(Expand(packed), plain);
}

TEST(LzhCodec, ThreeByteMatchesReachTheWholeWindowAndNoFurther)
{
    // "xyz" at the start and again `distance` bytes later, with filler that holds none of the
    // three letters in between: the only three-byte match of "xyz" is that far back.
    struct Case {
        int distance;
        bool matched;
    };
    // The limit comes from the P alphabet: distance 8192 is d = 8191, the last value of class 13,
    // and 8193 would need a class 14 that does not exist.
    const Case cases[] = {{5000, true}, {8191, true}, {8192, true}, {8193, false}, {9000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        // Filler letters run from 'a' to 't', so x, y and z occur nowhere else. The second "xyz"
        // starts at offset c.distance because the first one counts towards the filled size.
        std::mt19937 rng(unsigned(c.distance));
        QByteArray plain("xyz");
        while (plain.size() < c.distance) plain += char('a' + rng() % 20);
        plain += "xyz";
        for (int i = 0; i < 40; ++i) plain += char('a' + rng() % 20);
        const QByteArray packed = Compress(plain);
        ReferenceDecoder reference(packed);
        ASSERT_EQ(reference.Decode(), plain);
        EXPECT_EQ(Expand(packed), plain);
        bool found = false;
        for (const Symbol &symbol : reference.symbols) {
            EXPECT_LE(symbol.dist, 8192);
            // C symbol 256 is a match of exactly three bytes. Were the letters after both copies
            // equal, the match would be longer and have another symbol, so a change of seed or
            // filler can upset this check.
            if (symbol.c == 256 && symbol.dist == c.distance) found = true;
        }
        EXPECT_EQ(found, c.matched);
    }
}

TEST(LzhCodec, BlockBoundariesRoundTrip)
{
    // Sizes around where blocks of literals, of matches and of a mix end, so that the last
    // block is full, holds one symbol or would be empty; no block may be sent without symbols.
    std::vector<QByteArray> inputs;
    for (int size = 3580; size <= 3700; size += 3)
        inputs.push_back(RandomBytes(size, unsigned(size)));
    for (int size : {1, 2, 4095, 4096, 4097, 7281, 7282, 7283, 14564, 14565, 65536})
        inputs.push_back(RandomBytes(size, unsigned(size)));
    for (int size : {300000, 349525, 349526, 1 << 20}) inputs.push_back(QByteArray(size, 'q'));
    for (int size : {40000, 250000}) inputs.push_back(Mixed(size, unsigned(size)));
    // Data whose kind changes often: text, binary records, noise.
    QByteArray changing;
    std::mt19937 rng(5);
    while (changing.size() < 400000) {
        changing += Text(500 + int(rng() % 3000), rng());
        changing += RandomBytes(200 + int(rng() % 2000), rng());
        // Adds short numbers that end in a zero byte, counting down: i = 3 gives "111", "74" and
        // "37".
        for (int i = int(rng() % 200); i > 0; --i) changing += QByteArray::number(i * 37) + '\0';
    }
    inputs.push_back(changing);
    for (const QByteArray &plain : inputs) {
        SCOPED_TRACE(plain.size());
        const QByteArray packed = Compress(plain);
        ReferenceDecoder reference(packed);
        ASSERT_EQ(reference.Decode(), plain);
        ASSERT_EQ(Expand(packed), plain);
        std::size_t symbols = 0;
        for (const BlockInfo &block : reference.blocks) {
            EXPECT_GT(block.symbols, 0);
            symbols += std::size_t(block.symbols);
        }
        // The decoder stops at the stated length, so a last block that announced more symbols than
        // it needs would make the sum of the headers larger than the symbols decoded.
        EXPECT_EQ(symbols, reference.symbols.size());
    }
}

TEST(LzhCodec, CompressesFromThePositionAndExpandsAtThePosition)
{
    const QByteArray head("HEADER");
    const QByteArray body = Text(50000, 11);
    TMemoryStream source(head + body);
    source.SetPosition(head.size());
    TMemoryStream packed;
    // Two foreign bytes in front show that the compressor appends at the target's position; they
    // must be skipped before expanding, or they would be read as part of the length.
    packed.WriteBuffer("XY", 2);
    CompressStream(source, packed);
    // The compressor takes everything from the start position to the end of the source.
    EXPECT_EQ(source.Position(), source.Size());

    packed.SetPosition(2);
    TMemoryStream target;
    target.WriteBuffer("pre", 3);
    ExpandStream(packed, target);
    EXPECT_EQ(target.Bytes(), QByteArray("pre") + body);
    EXPECT_EQ(packed.Position(), packed.Size());
}

TEST(LzhCodec, ExpandsIntoAFileAndIntoTheMiddleOfAMemoryStream)
{
    const QByteArray plain = Mixed(1500000, 17);
    TMemoryStream packed(Compress(plain));

    // A stream that is not in memory gets the output piece by piece.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    {
        TFileStream file(path, fmCreate);
        ExpandStream(packed, file);
        EXPECT_EQ(file.Size(), plain.size());
    }
    TMemoryStream fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(fromFile.Bytes(), plain);

    // Bytes of a memory target behind the output stay as they were.
    const QByteArray filler(plain.size() + 300000, 'Z');
    TMemoryStream target(filler);
    target.SetPosition(100);
    // The expansion into the file has used up the packed stream, so it has to be rewound.
    packed.SetPosition(0);
    ExpandStream(packed, target);
    EXPECT_EQ(target.Position(), 100 + plain.size());
    EXPECT_EQ(target.Size(), filler.size());
    EXPECT_EQ(target.Bytes().mid(100, plain.size()), plain);
    EXPECT_EQ(target.Bytes().left(100), filler.left(100));
    EXPECT_EQ(target.Bytes().mid(100 + plain.size()), filler.mid(100 + plain.size()));
}

TEST(LzhCodec, DamageLeavesOnlyWhatWasWritten)
{
    const QByteArray plain = Mixed(3000000, 23);
    const QByteArray packed = Compress(plain);
    TMemoryStream source(packed.left(packed.size() / 2));
    TMemoryStream target;
    EXPECT_THROW(ExpandStream(source, target), ECompressorError);
    EXPECT_LT(target.Size(), plain.size());
    // Whatever was written before the error must be a true beginning of the plain data; how much
    // that is stays open.
    EXPECT_EQ(target.Bytes(), plain.left(target.Size()));
}

TEST(LzhCodec, ProgressReportsTheSourcePosition)
{
    const QByteArray plain = Mixed(400000, 3);
    // Its address serves as a recognisable value that the codec must hand back unchanged with each
    // call.
    int token = 0;
    std::vector<qint64> positions;
    auto record = [&](void *value, qint64 position) {
        EXPECT_EQ(value, &token);
        positions.push_back(position);
    };
    TMemoryStream source(plain);
    TMemoryStream packed;
    CompressStream(source, packed, record, &token);
    ASSERT_GE(positions.size(), 10u);
    // Equal neighbours are allowed: the position may stand still between two reports but not go
    // back.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LE(positions.back(), plain.size());

    positions.clear();
    packed.SetPosition(0);
    TMemoryStream target;
    ExpandStream(packed, target, record, &token);
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // When expanding, the source is the packed stream, so the limit is its size and not that of
    // the plain data.
    EXPECT_LE(positions.back(), packed.Size());
    EXPECT_EQ(target.Bytes(), plain);
}

TEST(LzhCodec, CallsRunInParallelThreads)
{
    std::vector<QByteArray> inputs;
    for (unsigned i = 0; i < 6; ++i) inputs.push_back(Mixed(300000 + int(i) * 1000, 100 + i));
    // Sized before the threads start: each thread writes its own element, and the vector must not
    // move while they run.
    std::vector<QByteArray> results(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Expand(Compress(inputs[i])); });
    for (std::thread &t : threads) t.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(results[i], inputs[i]) << i;
}

// ---------------------------------------------------------------------------------------------
// Streams built by hand: other encoders' choices we must accept, and damage we must refuse.

// One block of literals with a two-symbol C code built through a T code.
void PutTwoLiteralBlock(BitSink &s, int symbols)
{
    // Writes a header of 151 bits and nothing more. The caller must follow it with one bit per
    // announced symbol, 0 for 'a' and 1 for 'b'.
    s.Put(16, std::uint32_t(symbols));
    // T code: symbols 0 and 3 (length 1) with length 1 each. Count 4, lengths 1,0,0,1 with the
    // special field after the third length giving no extra zeros.
    s.Put(5, 4);
    s.Put(3, 1);
    s.Put(3, 0);
    s.Put(3, 0);
    s.Put(2, 0);
    s.Put(3, 1);
    // C lengths: 'a' (97) and 'b' (98) with length 1: 97 zeros as T symbol 0 each (code 0),
    // then two T symbols 3 (code 1).
    s.Put(9, 99);
    for (int i = 0; i < 97; ++i) s.Put(1, 0);
    s.Put(1, 1);
    s.Put(1, 1);
    // P code: one symbol 0.
    s.Put(4, 0);
    s.Put(4, 0);
}

TEST(LzhCodec, ExpandsHandBuiltBlocks)
{
    BitSink s;
    PutTwoLiteralBlock(s, 4);
    s.Put(4, 0b0110); // a b b a
    // A second block: one-symbol C table of match length 5 (symbol 258), P single class 2
    // (distance field 2 + 1 extra bit), two matches.
    s.Put(16, 2);
    s.Put(5, 0);
    s.Put(5, 0);
    s.Put(9, 0);
    s.Put(9, 258);
    s.Put(4, 0);
    s.Put(4, 2);
    s.Put(1, 1); // d = 3: distance 4
    s.Put(1, 0); // d = 2: distance 3
    // Distance 4 with length 5 turns "abba" into "abbaabbaa", the fifth byte coming from the match
    // itself. Distance 3 then repeats "baa" as "baaba", which makes 4 + 5 + 5 = 14 bytes.
    EXPECT_EQ(Expand(s.Stream(14)), QByteArray("abbaabbaabaaba"));
}

TEST(LzhCodec, ExpandsLongAndShortBlocksOfLiterals)
{
    // Blocks of thousands of literals, as archivers with large block buffers write them, next
    // to short ones; odd counts end a block in the middle of what could be read as two literals.
    BitSink s;
    QByteArray plain;
    std::mt19937 rng(9);
    // The header of 151 bits and the odd counts also make blocks start at changing places within a
    // byte.
    for (int symbols : {5001, 3, 4096, 4095, 1, 12000, 7}) {
        PutTwoLiteralBlock(s, symbols);
        for (int i = 0; i < symbols; ++i) {
            const bool b = rng() & 1;
            s.Put(1, b ? 1 : 0);
            plain += b ? 'b' : 'a';
        }
    }
    const QByteArray packed = s.Stream(qint32(plain.size()));
    EXPECT_EQ(Expand(packed), plain);
    // The same through a target that is not a memory stream.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    {
        TMemoryStream source(packed);
        TFileStream file(path, fmCreate);
        ExpandStream(source, file);
    }
    TMemoryStream fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(fromFile.Bytes(), plain);
}

TEST(LzhCodec, StatedLengthCutsTheLastMatch)
{
    BitSink s;
    // Two blocks of one symbol each: the literal 'x', then a match of 256 bytes at distance 1.
    // Together they would give 257 bytes, of which the stated 100 are kept.
    for (int symbol : {int('x'), 509}) {
        s.Put(16, 1);
        s.Put(5, 0);
        s.Put(5, 0);
        s.Put(9, 0);
        s.Put(9, std::uint32_t(symbol));
        s.Put(4, 0);
        s.Put(4, 0);
    }
    EXPECT_EQ(Expand(s.Stream(100)), QByteArray(100, 'x'));
}

TEST(LzhCodec, MatchBeforeTheFirstByteIsCorrupt)
{
    BitSink s;
    s.Put(16, 2);
    s.Put(5, 0);
    s.Put(5, 0);
    s.Put(9, 0);
    s.Put(9, 509); // every symbol a 256-byte match
    s.Put(4, 0);
    s.Put(4, 0); // at distance 1
    // A first symbol that is a match reaches before the first byte.
    ExpectCorrupt(s.Stream(300));
}

struct DamageCase {
    const char *what;
    QByteArray packed;
};

QByteArray Build(const std::function<void(BitSink &)> &fill, qint32 length)
{
    BitSink s;
    fill(s);
    return s.Stream(length);
}

TEST(LzhCodec, RefusesDamagedStreams)
{
    const DamageCase cases[] = {
        {"shorter than the length field", QByteArray::fromHex("0100")},
        {"negative length", QByteArray::fromHex("ffffffff00010000061000")},
        {"20 bytes claiming 2 GiB", QByteArray::fromHex("ffffff7f") + QByteArray(16, '\x55')},
        {"length with no bit stream", QByteArray::fromHex("05000000")},
        {"incomplete T code", Build(
                                  [](BitSink &s) {
                                      s.Put(16, 1);
                                      s.Put(5, 3);
                                      // Lengths 1 and 2 fill 1/2 + 1/4 of the code space and leave
                                      // 11 without a symbol. The zeros behind them read as a valid
                                      // rest, with one-symbol C and P tables in 26 bits, so only
                                      // the T table can be the reason for the refusal.
                                      s.Put(3, 1);
                                      s.Put(3, 2);
                                      s.Put(3, 0);
                                      s.Put(2, 0);
                                      s.Put(32, 0);
                                  },
                                  1)},
        {"over-full T code", Build(
                                 [](BitSink &s) {
                                     s.Put(16, 1);
                                     s.Put(5, 3);
                                     // Three codes of one bit would fill 3/2 of the code space.
                                     s.Put(3, 1);
                                     s.Put(3, 1);
                                     s.Put(3, 1);
                                     s.Put(2, 0);
                                     s.Put(32, 0);
                                 },
                                 1)},
        {"a T length of one symbol only", Build(
                                              [](BitSink &s) {
                                                  s.Put(16, 1);
                                                  // A lone code of length 1 leaves half the code space
                                                  // unused; a table of one symbol has to be written
                                                  // with count 0 instead.
                                                  s.Put(5, 1);
                                                  s.Put(3, 1);
                                                  s.Put(32, 0);
                                              },
                                              1)},
        {"T length above 16", Build(
                                  [](BitSink &s) {
                                      s.Put(16, 1);
                                      s.Put(5, 2);
                                      s.Put(3, 7);
                                      // Sixteen 1 bits raise the 7 to 23; the first zero after
                                      // them ends the number.
                                      s.Put(16, 0xFFFF);
                                      s.Put(32, 0);
                                  },
                                  1)},
        {"T count above the alphabet", Build(
                                           [](BitSink &s) {
                                               s.Put(16, 1);
                                               // The T alphabet has 19 symbols, so a count of 20 is
                                               // one too many.
                                               s.Put(5, 20);
                                               s.Put(64, 0);
                                           },
                                           1)},
        {"single T symbol outside the alphabet", Build(
                                                     [](BitSink &s) {
                                                         s.Put(16, 1);
                                                         s.Put(5, 0);
                                                         // The C count that follows is 0, so this symbol
                                                         // would never be used to decode anything; the table
                                                         // has to be refused when it is read.
                                                         s.Put(5, 25);
                                                         s.Put(64, 0);
                                                     },
                                                     1)},
        {"single C symbol outside the alphabet", Build(
                                                     [](BitSink &s) {
                                                         s.Put(16, 1);
                                                         // Covers the count and the single symbol of the T
                                                         // table, five bits each.
                                                         s.Put(10, 0);
                                                         s.Put(9, 0);
                                                         // C symbols end at 509.
                                                         s.Put(9, 511);
                                                         s.Put(8, 0);
                                                     },
                                                     1)},
        {"C count above the alphabet", Build(
                                           [](BitSink &s) {
                                               s.Put(16, 1);
                                               s.Put(5, 0);
                                               s.Put(5, 0);
                                               // With a one-symbol T table the entries cost no
                                               // bits, so running out of input would not stop the
                                               // loop; the count itself has to be checked against
                                               // 510.
                                               s.Put(9, 511);
                                               s.Put(64, 0);
                                           },
                                           1)},
        {"P count above the alphabet", Build(
                                           [](BitSink &s) {
                                               s.Put(16, 1);
                                               s.Put(10, 0);
                                               s.Put(9, 0);
                                               s.Put(9, 97);
                                               // The P alphabet has 14 symbols, one fewer than this
                                               // count.
                                               s.Put(4, 15);
                                               s.Put(64, 0);
                                           },
                                           1)},
        {"zero run past the C alphabet",
         Build(
             [](BitSink &s) {
                 s.Put(16, 1);
                 s.Put(5, 0);
                 s.Put(5, 2); // every T symbol is 2: 9 bits, r + 20 zero lengths
                 // One more than the 500 zeros of the first run, so that a second run has to be
                 // read.
                 s.Put(9, 501);
                 s.Put(9, 480); // 500 zeros: fine so far
                 s.Put(9, 0);   // 20 more: past 510
                 s.Put(64, 0);
             },
             1)},
        {"empty C code used", Build(
                                  [](BitSink &s) {
                                      s.Put(16, 1);
                                      s.Put(5, 0);
                                      s.Put(5, 0); // T: every entry is symbol 0, one zero length
                                      s.Put(9, 3); // three zero lengths: no code at all
                                      s.Put(4, 0);
                                      s.Put(4, 0);
                                      s.Put(32, 0);
                                  },
                                  1)},
        {"bits run out before the length", Build(
                                               [](BitSink &s) {
                                                   // Four literals are there and five are claimed. The
                                                   // block ends after 155 bits, which leaves five
                                                   // padding bits where the next header would need 16
                                                   // for its count alone.
                                                   PutTwoLiteralBlock(s, 4);
                                                   s.Put(4, 0b0110);
                                               },
                                               5)},
        {"blocks run out before the length", Build(
                                                 [](BitSink &s) {
                                                     PutTwoLiteralBlock(s, 4);
                                                     s.Put(4, 0b0110);
                                                 },
                                                 40)},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCorrupt(c.packed);
    }
}

TEST(LzhCodec, DeclaredLengthDoesNotAllocateUpFront)
{
    // A valid header claiming far more than its input can produce fails before any output.
    QByteArray packed = QByteArray::fromHex("00000040") + QByteArray::fromHex("0001000006100000");
    TMemoryStream source(packed);
    TMemoryStream target;
    EXPECT_THROW(ExpandStream(source, target), ECompressorError);
    // Even the one byte the first block could yield must not appear.
    EXPECT_EQ(target.Size(), 0);
}

TEST(LzhCodec, TruncatedStreamsAreCorrupt)
{
    const QByteArray plain = Mixed(100000, 21);
    const QByteArray packed = Compress(plain);
    // The cuts reach from the last byte to all but five bytes, which leaves the length field and
    // one byte of the bit stream.
    for (int cut : {1, 2, 7, 100, int(packed.size()) / 2, int(packed.size()) - 5}) {
        SCOPED_TRACE(cut);
        ExpectCorrupt(packed.left(packed.size() - cut));
    }
}

TEST(LzhCodec, DamagedStreamsFailCleanly)
{
    // Random damage either expands to the stated length or raises the codec's error; nothing
    // else may happen.
    const QByteArray plain = Mixed(20000, 5);
    const QByteArray packed = Compress(plain);
    std::mt19937 rng(99);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray damaged = packed;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            // Damage starts behind the length field, so the stated length stays true and the size
            // check below holds for whatever still expands.
            const int at = 4 + int(rng() % quint32(damaged.size() - 4));
            damaged[at] = char(damaged[at] ^ (1 << (rng() % 8)));
        }
        try {
            EXPECT_EQ(Expand(damaged).size(), plain.size());
        } catch (const ECompressorError &) {
            ++failures;
        }
    }
    // Guards the test itself: had no flip caused an error, the refusing path would not have been
    // tried at all.
    EXPECT_GT(failures, 0);
}

} // namespace
