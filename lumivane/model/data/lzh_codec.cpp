#include "lumivane/model/data/lzh_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

namespace {

// Format constants.
constexpr int kWindow = 8192; // match distances 1..8192
constexpr int kWindowMask = kWindow - 1;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int NC = 510; // literals 0-255, match lengths 3-256 as 256-509
constexpr int NP = 14;  // distance classes
constexpr int NT = 19;  // code-length code
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kTBits = 5;
constexpr int kMaxCodeLength = 16;

// The fewest bits a block can take (16 bits count, a one-symbol T table, a C length list whose
// entries take no bits, a one-symbol P table) and the most bytes it can produce (65,535
// symbols, each a 256-byte match that takes no bits). Together they bound what a given number
// of input bits can expand to.
constexpr std::uint64_t kMinBlockBits = 16 + 2 * kTBits + kCBits + 2 * kPBits;
constexpr std::uint64_t kMaxBlockOutput = 65535ull * kMaxMatch;

[[noreturn]] void ThrowCorrupt()
{
    throw ECompressorError(QStringLiteral("Stream is corrupt"));
}

// ---------------------------------------------------------------------------------------------
// Decoding tables: a root table indexed by the next `rootBits` bits; codes longer than that go
// through a link to a second-level table indexed by the remaining bits up to 16. An entry holds
// the symbol (or the link's table offset) in bits 0-15 and the code length in bits 16-20. A code
// with one symbol only has length 0 everywhere; an empty code marks every entry invalid.

constexpr std::uint32_t kLinkFlag = 0x80000000u;
constexpr std::uint32_t kInvalidFlag = 0x40000000u;
constexpr std::uint32_t kSpecialFlags = kLinkFlag | kInvalidFlag;
// A root entry of the C table may instead hold two literals whose codes together fit the root
// bits: first in bits 0-7, second in bits 8-15, both lengths in bits 16-20, the first one's
// length in bits 21-25.
constexpr std::uint32_t kPairFlag = 0x20000000u;
// The fewest symbols a block needs for its C table to get pair entries.
constexpr std::uint32_t kPairBlockSymbols = 4096;

class DecodeTable {
public:
    DecodeTable(int rootBits, int alphabet) : m_root(rootBits), m_alphabet(alphabet)
    {
        // Second-level tables: at most one per long code.
        m_entries.reserve((std::size_t(1) << rootBits) +
                          std::size_t(alphabet) * (1u << (16 - rootBits)));
    }

    int RootBits() const { return m_root; }
    const std::uint32_t *Data() const { return m_entries.data(); }

    void SetSingle(int symbol)
    {
        m_entries.assign(std::size_t(1) << m_root, std::uint32_t(symbol));
    }

    // Builds the canonical code from the lengths (0..16). Raises "Stream is corrupt" unless the
    // code space is exactly full; an all-zero list gives an empty code that fails when used.
    void Build(const std::uint8_t *lengths)
    {
        std::array<int, kMaxCodeLength + 1> count{};
        for (int s = 0; s < m_alphabet; ++s) ++count[lengths[s]];
        count[0] = 0;
        std::uint32_t space = 0;
        for (int l = 1; l <= kMaxCodeLength; ++l)
            space += std::uint32_t(count[l]) << (kMaxCodeLength - l);
        if (space == 0) {
            m_entries.assign(std::size_t(1) << m_root, kInvalidFlag);
            return;
        }
        // An over-full code would make the table ambiguous, so only an exactly full one passes.
        if (space != (1u << kMaxCodeLength)) ThrowCorrupt();

        std::array<std::uint32_t, kMaxCodeLength + 2> next{};
        std::uint32_t code = 0;
        for (int l = 1; l <= kMaxCodeLength; ++l) {
            code = (code + std::uint32_t(count[l - 1])) << 1;
            next[l] = code;
        }
        const std::size_t rootSize = std::size_t(1) << m_root;
        m_entries.assign(rootSize, kInvalidFlag);
        const int subBits = kMaxCodeLength - m_root;
        for (int s = 0; s < m_alphabet; ++s) {
            const int l = lengths[s];
            if (l == 0) continue;
            const std::uint32_t c = next[l]++;
            const std::uint32_t entry = std::uint32_t(s) | (std::uint32_t(l) << 16);
            if (l <= m_root) {
                const std::size_t first = std::size_t(c) << (m_root - l);
                std::fill_n(m_entries.begin() + first, std::size_t(1) << (m_root - l), entry);
                continue;
            }
            const std::size_t prefix = c >> (l - m_root);
            if ((m_entries[prefix] & kLinkFlag) == 0) {
                const std::size_t fresh = m_entries.size();
                m_entries.resize(fresh + (std::size_t(1) << subBits), kInvalidFlag);
                m_entries[prefix] = kLinkFlag | std::uint32_t(fresh);
            }
            const std::size_t offset = m_entries[prefix] & 0xFFFFu;
            const std::uint32_t low = c & ((1u << (l - m_root)) - 1);
            const std::size_t first = offset + (std::size_t(low) << (kMaxCodeLength - l));
            std::fill_n(m_entries.begin() + first, std::size_t(1) << (kMaxCodeLength - l), entry);
        }
    }

    // Turns root entries of literal codes that leave room for a second literal code into pair
    // entries. Only for a code with literals (the C code) built by Build.
    void AddLiteralPairs()
    {
        const std::uint32_t rootMask = (1u << m_root) - 1;
        const std::size_t rootSize = std::size_t(1) << m_root;
        const std::vector<std::uint32_t> single(m_entries.begin(), m_entries.begin() + rootSize);
        for (std::size_t i = 0; i < rootSize; ++i) {
            const std::uint32_t e = single[i];
            if (e & kSpecialFlags) continue;
            const std::uint32_t first = e & 0xFFFFu;
            const int l1 = int(e >> 16);
            if (first >= 256 || l1 >= m_root) continue;
            // The bits after the first code; a second code that fits in them is fully known.
            const std::uint32_t e2 = single[(std::uint32_t(i) << l1) & rootMask];
            if (e2 & kSpecialFlags) continue;
            const std::uint32_t second = e2 & 0xFFFFu;
            const int l2 = int(e2 >> 16);
            if (second >= 256 || l2 > m_root - l1) continue;
            m_entries[i] = first | second << 8 | std::uint32_t(l1 + l2) << 16 |
                           std::uint32_t(l1) << 21 | kPairFlag;
        }
    }

private:
    int m_root;
    int m_alphabet;
    std::vector<std::uint32_t> m_entries;
};

// ---------------------------------------------------------------------------------------------
// Expansion.

class Expander {
public:
    Expander(const std::uint8_t *data, std::size_t size)
        : m_start(data), m_ip(data), m_end(data + size)
    {}

    std::size_t BytesConsumed() const { return std::size_t(m_ip - m_start); }

    void Run(std::uint32_t length, TStream &target, const TCodecProgress &progress,
             void *callerValue, qint64 sourceBase);

private:
    // Keeps at least 57 bits in the buffer. Past the end of the input zero bytes are supplied
    // and counted, so that reading any of them is found out as a stream that ends too early.
    void Refill()
    {
        if (m_end - m_ip >= 8) {
            std::uint64_t v;
            std::memcpy(&v, m_ip, 8);
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
            m_bits |= v >> m_count;
            m_ip += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        if (m_padBits > m_count) ThrowCorrupt();
        while (m_count <= 56) {
            std::uint64_t byte = 0;
            if (m_ip < m_end)
                byte = *m_ip++;
            else
                m_padBits += 8;
            m_bits |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    void Ensure(int n)
    {
        if (m_count < n) Refill();
    }

    std::uint32_t Peek(int n) const { return std::uint32_t(m_bits >> (64 - n)); }

    void Skip(int n)
    {
        m_bits <<= n;
        m_count -= n;
    }

    std::uint32_t Get(int n)
    {
        Ensure(n);
        const std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

    // The caller has ensured at least 16 bits.
    int DecodeWith(const DecodeTable &table)
    {
        const std::uint32_t *t = table.Data();
        const int root = table.RootBits();
        std::uint32_t e = t[m_bits >> (64 - root)];
        if (e & kSpecialFlags) {
            if (e & kInvalidFlag) ThrowCorrupt();
            const std::uint32_t low = std::uint32_t(m_bits >> (64 - kMaxCodeLength)) &
                                      ((1u << (kMaxCodeLength - root)) - 1);
            e = t[(e & 0xFFFFu) + low];
            if (e & kInvalidFlag) ThrowCorrupt();
        }
        Skip(int((e >> 16) & 31));
        return int(e & 0xFFFFu);
    }

    std::size_t DecodePiece(std::uint8_t *out, std::size_t op, std::size_t pieceEnd,
                            std::uint64_t base);
    // Decodes into a memory target directly up to a tail; returns the bytes produced.
    std::uint64_t RunDirect(TMemoryStream &memory, std::uint64_t total,
                            const TCodecProgress &progress, void *callerValue, qint64 sourceBase);
    // Decodes through a buffer from `done` bytes on (the history then comes from the memory
    // target) up to the stated length.
    void RunBuffered(TStream &target, std::uint64_t done, std::uint64_t total,
                     const TCodecProgress &progress, void *callerValue, qint64 sourceBase);
    void ReadPtLengths(DecodeTable &table, int alphabet, int countBits, int special);
    void ReadCLengths();
    void ReadBlockHeader();
    void CheckEnd()
    {
        if (m_padBits > m_count) ThrowCorrupt();
    }

    const std::uint8_t *m_start;
    const std::uint8_t *m_ip;
    const std::uint8_t *m_end;
    std::uint64_t m_bits = 0;
    int m_count = 0;
    int m_padBits = 0;
    std::uint32_t m_blockLeft = 0;
    DecodeTable m_cTable{12, NC};
    DecodeTable m_pTable{8, NP};
    DecodeTable m_tTable{8, NT};
};

void Expander::ReadPtLengths(DecodeTable &table, int alphabet, int countBits, int special)
{
    const int n = int(Get(countBits));
    if (n == 0) {
        const int symbol = int(Get(countBits));
        if (symbol >= alphabet) ThrowCorrupt();
        table.SetSingle(symbol);
        return;
    }
    if (n > alphabet) ThrowCorrupt();
    std::array<std::uint8_t, NT> lengths{};
    int i = 0;
    while (i < n) {
        Ensure(32);
        int length = int(Peek(3));
        Skip(3);
        if (length == 7) {
            while (m_bits >> 63) {
                Skip(1);
                if (++length > kMaxCodeLength) ThrowCorrupt();
            }
            Skip(1);
        }
        lengths[std::size_t(i++)] = std::uint8_t(length);
        if (i == special) {
            int zeros = int(Get(2));
            while (zeros-- > 0 && i < alphabet) lengths[std::size_t(i++)] = 0;
        }
    }
    table.Build(lengths.data());
}

void Expander::ReadCLengths()
{
    const int n = int(Get(kCBits));
    if (n == 0) {
        const int symbol = int(Get(kCBits));
        if (symbol >= NC) ThrowCorrupt();
        m_cTable.SetSingle(symbol);
        return;
    }
    if (n > NC) ThrowCorrupt();
    std::array<std::uint8_t, NC> lengths{};
    int i = 0;
    while (i < n) {
        Ensure(32);
        const int t = DecodeWith(m_tTable);
        if (t <= 2) {
            int run = 1;
            if (t == 1)
                run = int(Get(4)) + 3;
            else if (t == 2)
                run = int(Get(kCBits)) + 20;
            if (i + run > NC) ThrowCorrupt();
            i += run; // the lengths are zero already
        } else {
            lengths[std::size_t(i++)] = std::uint8_t(t - 2);
        }
    }
    m_cTable.Build(lengths.data());
    // Pair entries cost a pass over the root table; only a long block decodes enough literals
    // through them to pay that back.
    if (m_blockLeft >= kPairBlockSymbols) m_cTable.AddLiteralPairs();
}

void Expander::ReadBlockHeader()
{
    m_blockLeft = Get(16);
    ReadPtLengths(m_tTable, NT, kTBits, 3);
    ReadCLengths();
    ReadPtLengths(m_pTable, NP, kPBits, -1);
}

// Decodes symbols into out[op..] until pieceEnd is reached or passed (by at most one match).
// The bit buffer lives in locals here: stores into the output could otherwise alias the
// members and force them through memory on every byte.
std::size_t Expander::DecodePiece(std::uint8_t *const out, std::size_t op,
                                  const std::size_t pieceEnd, const std::uint64_t base)
{
    std::uint64_t bits = m_bits;
    int count = m_count;
    const std::uint8_t *ip = m_ip;
    std::uint32_t blockLeft = m_blockLeft;
    const std::uint32_t *cTab = m_cTable.Data();
    const std::uint32_t *pTab = m_pTable.Data();
    auto save = [&] {
        m_bits = bits;
        m_count = count;
        m_ip = ip;
        m_blockLeft = blockLeft;
    };
    auto load = [&] {
        bits = m_bits;
        count = m_count;
        ip = m_ip;
        blockLeft = m_blockLeft;
        cTab = m_cTable.Data();
        pTab = m_pTable.Data();
    };
    // Codes that need the second level or that are invalid take the general path.
    auto slowDecode = [&](const DecodeTable &table) {
        save();
        const int symbol = DecodeWith(table);
        load();
        return symbol;
    };

    while (op < pieceEnd) {
        if (blockLeft == 0) {
            save();
            ReadBlockHeader();
            load();
            continue;
        }
        --blockLeft;
        if (count < 48) {
            if (m_end - ip >= 8) {
                std::uint64_t v;
                std::memcpy(&v, ip, 8);
                if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
                bits |= v >> count;
                ip += (63 - count) >> 3;
                count |= 56;
            } else {
                save();
                Refill();
                load();
            }
        }
        int c;
        std::uint32_t e = cTab[bits >> (64 - 12)];
        if (e & kPairFlag) {
            int used;
            if (blockLeft != 0) {
                --blockLeft;
                out[op] = std::uint8_t(e);
                out[op + 1] = std::uint8_t(e >> 8);
                op += 2;
                used = int((e >> 16) & 31);
            } else {
                // The block's last symbol: the second code belongs to the next block header.
                out[op++] = std::uint8_t(e);
                used = int((e >> 21) & 31);
            }
            bits <<= used;
            count -= used;
            continue;
        }
        if (e & kSpecialFlags) {
            c = slowDecode(m_cTable);
        } else {
            const int len = int(e >> 16);
            bits <<= len;
            count -= len;
            c = int(e & 0xFFFFu);
        }
        if (c < 256) {
            out[op++] = std::uint8_t(c);
            continue;
        }
        const std::size_t len = std::size_t(c - 253);
        int j;
        e = pTab[bits >> (64 - 8)];
        if (e & kSpecialFlags) {
            j = slowDecode(m_pTable);
        } else {
            const int l = int(e >> 16);
            bits <<= l;
            count -= l;
            j = int(e & 0xFFFFu);
        }
        std::size_t dist = 1;
        if (j > 0) {
            dist += std::size_t(1) << (j - 1);
            if (j > 1) {
                dist += std::size_t(bits >> (64 - (j - 1)));
                bits <<= (j - 1);
                count -= j - 1;
            }
        }
        if (dist > base + op) {
            save();
            ThrowCorrupt();
        }
        std::uint8_t *dst = out + op;
        const std::uint8_t *src = dst - dist;
        if (dist >= 16) {
            for (std::size_t k = 0; k < len; k += 16) std::memcpy(dst + k, src + k, 16);
        } else if (dist >= 8) {
            for (std::size_t k = 0; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (dist == 1) {
            std::memset(dst, *src, len);
        } else {
            for (std::size_t k = 0; k < len; ++k) dst[k] = src[k];
        }
        op += len;
    }
    save();
    return op;
}

void Expander::Run(std::uint32_t length, TStream &target, const TCodecProgress &progress,
                   void *callerValue, qint64 sourceBase)
{
    const std::uint64_t total = length;
    std::uint64_t done = 0;
    if (auto *memory = dynamic_cast<TMemoryStream *>(&target))
        done = RunDirect(*memory, total, progress, callerValue, sourceBase);
    RunBuffered(target, done, total, progress, callerValue, sourceBase);
}

std::uint64_t Expander::RunDirect(TMemoryStream &memory, std::uint64_t total,
                                  const TCodecProgress &progress, void *callerValue,
                                  qint64 sourceBase)
{
    // A memory target is its own history: output is decoded straight into it, which it grows
    // piece by piece as output is produced. The last stretch is left to the buffered path, so
    // that the bytes a match copy may write past its end never land behind the stated length.
    constexpr std::uint64_t kChunk = std::uint64_t(1) << 20;
    constexpr std::uint64_t kTail = std::uint64_t(1) << 16;
    constexpr qint64 kSlack = kMaxMatch + 32;
    if (total <= kTail) return 0;
    const std::uint64_t directEnd = total - kTail;
    const qint64 start = memory.Position();
    const qint64 oldSize = memory.Size();
    std::uint64_t op = 0;
    {
        // On a failure keep what was decoded in whole pieces; drop the room made for the rest.
        TOnFailure trim([&] {
            const qint64 keep = std::max(oldSize, start + qint64(op));
            if (memory.Size() > keep) memory.SetSize(keep);
            memory.SetPosition(start + qint64(op));
        });
        while (op < directEnd) {
            const std::uint64_t pieceEnd = std::min(op + kChunk, directEnd);
            const qint64 need = start + qint64(pieceEnd) + kSlack;
            if (memory.Size() < need) memory.SetSize(need);
            auto *out = reinterpret_cast<std::uint8_t *>(memory.Memory()) + start;
            op = DecodePiece(out, std::size_t(op), std::size_t(pieceEnd), 0);
            if (progress) progress(callerValue, sourceBase + qint64(BytesConsumed()));
        }
    }
    memory.SetPosition(start + qint64(op));
    return op;
}

void Expander::RunBuffered(TStream &target, std::uint64_t done, std::uint64_t total,
                           const TCodecProgress &progress, void *callerValue, qint64 sourceBase)
{
    // Output goes into a buffer that keeps the last window of history in front of the piece
    // being produced; a match may run up to kMaxMatch bytes past the piece end (slack), and
    // matches at a distance of 8 or more are copied 8 or 16 bytes at a time (16 more).
    constexpr std::size_t kPiece = std::size_t(1) << 17;
    constexpr std::size_t kFlushAt = kWindow + kPiece;
    std::vector<std::uint8_t> buffer(kFlushAt + kMaxMatch + 32);
    std::uint8_t *const out = buffer.data();

    std::size_t op = 0; // next output index in the buffer
    if (done > 0) {
        // The history is what the direct path wrote last.
        auto &memory = static_cast<TMemoryStream &>(target);
        op = std::size_t(std::min<std::uint64_t>(kWindow, done));
        std::memcpy(out, memory.Memory() + memory.Position() - qint64(op), op);
    }
    std::size_t written = op;       // buffer index up to which bytes went to the target
    std::uint64_t base = done - op; // absolute output position of buffer[0]

    while (base + op < total) {
        const std::size_t pieceEnd = std::size_t(std::min<std::uint64_t>(kFlushAt, total - base));
        op = DecodePiece(out, op, pieceEnd, base);
        const std::size_t produced = std::size_t(std::min<std::uint64_t>(op, total - base));
        if (base + produced >= total) {
            CheckEnd();
            target.WriteBuffer(out + written, qint64(produced - written));
            written = produced;
            break;
        }
        // The piece is full: hand it over and keep the last window as history. Bytes a match
        // wrote past the piece end move along with it.
        target.WriteBuffer(out + written, qint64(op - written));
        if (progress) progress(callerValue, sourceBase + qint64(BytesConsumed()));
        const std::size_t keep = kWindow;
        const std::size_t from = op - keep;
        std::memmove(out, out + from, keep);
        base += from;
        op = keep;
        written = keep;
    }
    CheckEnd();
    if (progress) progress(callerValue, sourceBase + qint64(BytesConsumed()));
}

// ---------------------------------------------------------------------------------------------
// Compression.

// Huffman code lengths limited to kMaxCodeLength bits. Returns the number of symbols used; with
// fewer than two, `single` is the one used (or 0) and all lengths are zero.
int MakeLengths(const std::uint32_t *freq, int n, std::uint8_t *lengths, int &single)
{
    std::fill_n(lengths, n, std::uint8_t(0));
    std::vector<std::pair<std::uint32_t, int>> leaves;
    leaves.reserve(std::size_t(n));
    for (int s = 0; s < n; ++s)
        if (freq[s] != 0) leaves.emplace_back(freq[s], s);
    single = leaves.empty() ? 0 : leaves.front().second;
    const int m = int(leaves.size());
    if (m < 2) return m;
    std::sort(leaves.begin(), leaves.end());

    // Two-queue Huffman: leaves in ascending order, internal nodes as they are made (also
    // ascending). Nodes 0..m-1 are leaves, m..2m-2 internal.
    std::vector<std::uint64_t> weight(std::size_t(2 * m - 1));
    std::vector<int> parent(std::size_t(2 * m - 1), -1);
    for (int i = 0; i < m; ++i) weight[std::size_t(i)] = leaves[std::size_t(i)].first;
    int nextLeaf = 0;
    int nextInternal = m;
    auto takeSmallest = [&](int made) {
        if (nextLeaf < m && (nextInternal >= made ||
                             weight[std::size_t(nextLeaf)] <= weight[std::size_t(nextInternal)]))
            return nextLeaf++;
        return nextInternal++;
    };
    for (int made = m; made < 2 * m - 1; ++made) {
        const int a = takeSmallest(made);
        const int b = takeSmallest(made);
        weight[std::size_t(made)] = weight[std::size_t(a)] + weight[std::size_t(b)];
        parent[std::size_t(a)] = made;
        parent[std::size_t(b)] = made;
    }
    std::vector<int> depth(std::size_t(2 * m - 1), 0);
    for (int node = 2 * m - 3; node >= 0; --node)
        depth[std::size_t(node)] = depth[std::size_t(parent[std::size_t(node)])] + 1;

    // Count the lengths, clamp them to the limit and repair the code space (taking from the
    // shortest codes that can give), then hand the lengths out by frequency.
    std::array<int, kMaxCodeLength + 1> count{};
    for (int i = 0; i < m; ++i)
        ++count[std::size_t(std::min(depth[std::size_t(i)], kMaxCodeLength))];
    std::uint32_t space = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l)
        space += std::uint32_t(count[std::size_t(l)]) << (kMaxCodeLength - l);
    while (space > (1u << kMaxCodeLength)) {
        --count[kMaxCodeLength];
        for (int l = kMaxCodeLength - 1; l > 0; --l) {
            if (count[std::size_t(l)] != 0) {
                --count[std::size_t(l)];
                count[std::size_t(l + 1)] += 2;
                break;
            }
        }
        space -= 1;
    }
    int leaf = 0;
    for (int l = kMaxCodeLength; l >= 1; --l)
        for (int k = 0; k < count[std::size_t(l)]; ++k)
            lengths[leaves[std::size_t(leaf++)].second] = std::uint8_t(l);
    return m;
}

void MakeCodes(const std::uint8_t *lengths, int n, std::uint16_t *codes)
{
    std::array<int, kMaxCodeLength + 1> count{};
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::array<std::uint32_t, kMaxCodeLength + 1> next{};
    std::uint32_t code = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        code = (code + std::uint32_t(count[std::size_t(l - 1)])) << 1;
        next[std::size_t(l)] = code;
    }
    for (int s = 0; s < n; ++s) codes[s] = lengths[s] ? std::uint16_t(next[lengths[s]]++) : 0;
}

class BitWriter {
public:
    explicit BitWriter(TStream &target) : m_target(target) { m_buffer.resize(kFlushSize + 64); }

    void Put(int n, std::uint32_t value)
    {
        m_acc = (m_acc << n) | value;
        m_bits += n;
        if (m_bits >= 32) {
            m_bits -= 32;
            const std::uint32_t word = std::uint32_t(m_acc >> m_bits);
            std::uint8_t *p = m_buffer.data() + m_used;
            p[0] = std::uint8_t(word >> 24);
            p[1] = std::uint8_t(word >> 16);
            p[2] = std::uint8_t(word >> 8);
            p[3] = std::uint8_t(word);
            m_used += 4;
            if (m_used >= kFlushSize) Flush();
        }
    }

    // Pads with 7 zero bits, keeps the whole bytes and writes everything out.
    void Finish()
    {
        Put(7, 0);
        while (m_bits >= 8) {
            m_bits -= 8;
            m_buffer[m_used++] = std::uint8_t(m_acc >> m_bits);
        }
        Flush();
    }

private:
    static constexpr std::size_t kFlushSize = std::size_t(1) << 16;

    void Flush()
    {
        if (m_used != 0) m_target.WriteBuffer(m_buffer.data(), qint64(m_used));
        m_used = 0;
    }

    TStream &m_target;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_acc = 0;
    int m_bits = 0;
};

class Compressor {
public:
    Compressor(const std::uint8_t *data, std::size_t size, TStream &target)
        : m_in(data), m_size(size), m_writer(target)
    {
        m_head.assign(kHashSize, 0);
        m_prev.assign(kWindow, 0);
        m_symbols.reserve(16384);
    }

    void Run(const TCodecProgress &progress, void *callerValue, qint64 sourceBase);

private:
    static constexpr int kHashBits = 15;
    static constexpr std::size_t kHashSize = std::size_t(1) << kHashBits;
    // Search effort: how many chain links to follow, when a match is good enough to stop
    // looking, when to shorten the search or skip the look-ahead.
    static constexpr int kMaxChain = 128;
    static constexpr int kNiceLength = 256;
    static constexpr int kGoodLength = 32;
    static constexpr int kLazyLength = 64;
    // Symbol bytes (a literal 1, a match 3, a flag byte per 8 symbols) after which a block
    // is sent. Short blocks let the codes follow data whose kind changes every few kilobytes;
    // the header each block carries costs less than that gains.
    static constexpr std::size_t kBlockBytes = 4096;

    std::uint32_t Hash(std::size_t pos) const
    {
        const std::uint32_t v = std::uint32_t(m_in[pos]) | std::uint32_t(m_in[pos + 1]) << 8 |
                                std::uint32_t(m_in[pos + 2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(std::size_t pos)
    {
        if (pos + kMinMatch > m_size) return;
        const std::uint32_t h = Hash(pos);
        m_prev[pos & kWindowMask] = m_head[h];
        m_head[h] = std::uint32_t(pos + 1);
    }

    // Longest earlier match at pos within the window that is longer than `atLeast`.
    int FindMatch(std::size_t pos, int atLeast, std::size_t &distance) const;

    void Literal(int c)
    {
        Account(1);
        m_symbols.push_back(std::uint32_t(c));
        ++m_cFreq[c];
    }

    void Match(int length, std::size_t distance)
    {
        Account(3);
        const std::uint32_t d = std::uint32_t(distance - 1);
        const int c = length + 253;
        m_symbols.push_back(std::uint32_t(c) | d << 16);
        ++m_cFreq[c];
        ++m_pFreq[std::bit_width(d)];
    }

    // The block is sent when a flag byte is due and kBlockBytes are taken.
    void Account(int bytes)
    {
        if ((m_symbols.size() & 7) == 0) {
            if (m_blockBytes >= kBlockBytes) SendBlock();
            m_blockBytes += 1;
        }
        m_blockBytes += bytes;
    }

    void SendBlock();
    void WritePtLengths(const std::uint8_t *lengths, int alphabet, int countBits, int special);
    void WriteCLengths();

    const std::uint8_t *m_in;
    std::size_t m_size;
    BitWriter m_writer;
    std::vector<std::uint32_t> m_head;
    std::vector<std::uint32_t> m_prev;
    std::vector<std::uint32_t> m_symbols;
    std::size_t m_blockBytes = 0;
    std::array<std::uint32_t, NC> m_cFreq{};
    std::array<std::uint32_t, NP> m_pFreq{};
    std::array<std::uint32_t, NT> m_tFreq{};
    std::array<std::uint8_t, NC> m_cLen{};
    std::array<std::uint16_t, NC> m_cCode{};
    std::array<std::uint8_t, NP> m_pLen{};
    std::array<std::uint16_t, NP> m_pCode{};
    std::array<std::uint8_t, NT> m_tLen{};
    std::array<std::uint16_t, NT> m_tCode{};
};

int Compressor::FindMatch(std::size_t pos, int atLeast, std::size_t &distance) const
{
    const std::size_t left = m_size - pos;
    const int maxLen = int(std::min<std::size_t>(kMaxMatch, left));
    if (maxLen < kMinMatch || atLeast >= maxLen) return 0;
    int best = atLeast;
    int chain = atLeast >= kGoodLength ? kMaxChain / 4 : kMaxChain;
    const std::uint8_t *const cur = m_in + pos;
    const std::size_t limit = pos > std::size_t(kWindow) ? pos - kWindow : 0;
    std::uint32_t candidate = m_head[Hash(pos)];
    while (candidate != 0 && chain-- > 0) {
        const std::size_t cpos = candidate - 1;
        if (cpos < limit) break;
        const std::uint8_t *const ref = m_in + cpos;
        // The byte that would make it longer than the best is the quickest to refute.
        if (ref[best] == cur[best] && ref[0] == cur[0] && ref[1] == cur[1]) {
            int len = 0;
            while (len + 8 <= maxLen) {
                std::uint64_t a, b;
                std::memcpy(&a, ref + len, 8);
                std::memcpy(&b, cur + len, 8);
                const std::uint64_t diff = a ^ b;
                if (diff != 0) {
                    len += std::countr_zero(diff) >> 3;
                    goto measured;
                }
                len += 8;
            }
            while (len < maxLen && ref[len] == cur[len]) ++len;
        measured:
            if (len > maxLen) len = maxLen;
            if (len > best) {
                best = len;
                distance = pos - cpos;
                if (len >= kNiceLength || len >= maxLen) break;
            }
        }
        candidate = m_prev[cpos & kWindowMask];
    }
    return best > atLeast ? best : 0;
}

void Compressor::Run(const TCodecProgress &progress, void *callerValue, qint64 sourceBase)
{
    constexpr std::size_t kProgressStep = 8192;
    std::size_t nextProgress = kProgressStep;
    int prevLen = 0; // match found at pos - 1 (when a byte is pending)
    std::size_t prevDist = 0;
    bool pending = false; // the byte at pos - 1 is not coded yet
    std::size_t pos = 0;
    while (pos < m_size) {
        std::size_t dist = 0;
        int len = 0;
        if (!pending || prevLen < kLazyLength) {
            len = FindMatch(pos, pending ? std::max(prevLen, kMinMatch - 1) : kMinMatch - 1, dist);
        }
        Insert(pos);
        if (pending && prevLen >= kMinMatch && len <= prevLen) {
            // The match at pos - 1 is at least as good as the one here: take it.
            Match(prevLen, prevDist);
            const std::size_t end = pos - 1 + std::size_t(prevLen);
            for (std::size_t p = pos + 1; p < end; ++p) Insert(p);
            pos = end;
            pending = false;
            prevLen = 0;
        } else {
            if (pending) Literal(m_in[pos - 1]);
            pending = true;
            prevLen = len;
            prevDist = dist;
            ++pos;
        }
        if (progress && pos >= nextProgress) {
            progress(callerValue, sourceBase + qint64(pos));
            nextProgress = pos + kProgressStep;
        }
    }
    if (pending) Literal(m_in[m_size - 1]);
    if (!m_symbols.empty()) SendBlock();
    m_writer.Finish();
}

void Compressor::WritePtLengths(const std::uint8_t *lengths, int alphabet, int countBits,
                                int special)
{
    int n = alphabet;
    while (n > 0 && lengths[n - 1] == 0) --n;
    m_writer.Put(countBits, std::uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = lengths[i++];
        if (k <= 6)
            m_writer.Put(3, std::uint32_t(k));
        else
            m_writer.Put(k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            while (i < 6 && lengths[i] == 0) ++i;
            m_writer.Put(2, std::uint32_t(i - 3));
        }
    }
}

void Compressor::WriteCLengths()
{
    int n = NC;
    while (n > 0 && m_cLen[std::size_t(n - 1)] == 0) --n;
    m_writer.Put(kCBits, std::uint32_t(n));
    auto putT = [&](int t) { m_writer.Put(m_tLen[std::size_t(t)], m_tCode[std::size_t(t)]); };
    int i = 0;
    while (i < n) {
        const int k = m_cLen[std::size_t(i++)];
        if (k != 0) {
            putT(k + 2);
            continue;
        }
        int run = 1;
        while (i < n && m_cLen[std::size_t(i)] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int r = 0; r < run; ++r) putT(0);
        } else if (run <= 18) {
            putT(1);
            m_writer.Put(4, std::uint32_t(run - 3));
        } else if (run == 19) {
            putT(0);
            putT(1);
            m_writer.Put(4, 15);
        } else {
            putT(2);
            m_writer.Put(kCBits, std::uint32_t(run - 20));
        }
    }
}

void Compressor::SendBlock()
{
    int single = 0;
    const int used = MakeLengths(m_cFreq.data(), NC, m_cLen.data(), single);
    m_writer.Put(16, std::uint32_t(m_symbols.size()));
    if (used >= 2) {
        MakeCodes(m_cLen.data(), NC, m_cCode.data());
        // Frequencies of the code-length code over the C length list, as WriteCLengths sends it.
        m_tFreq.fill(0);
        int n = NC;
        while (n > 0 && m_cLen[std::size_t(n - 1)] == 0) --n;
        int i = 0;
        while (i < n) {
            const int k = m_cLen[std::size_t(i++)];
            if (k != 0) {
                ++m_tFreq[std::size_t(k + 2)];
                continue;
            }
            int run = 1;
            while (i < n && m_cLen[std::size_t(i)] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                m_tFreq[0] += std::uint32_t(run);
            } else if (run <= 18) {
                ++m_tFreq[1];
            } else if (run == 19) {
                ++m_tFreq[0];
                ++m_tFreq[1];
            } else {
                ++m_tFreq[2];
            }
        }
        int tSingle = 0;
        if (MakeLengths(m_tFreq.data(), NT, m_tLen.data(), tSingle) >= 2) {
            MakeCodes(m_tLen.data(), NT, m_tCode.data());
            WritePtLengths(m_tLen.data(), NT, kTBits, 3);
        } else {
            m_tCode.fill(0);
            m_writer.Put(kTBits, 0);
            m_writer.Put(kTBits, std::uint32_t(tSingle));
        }
        WriteCLengths();
    } else {
        m_cCode.fill(0);
        m_writer.Put(kTBits, 0);
        m_writer.Put(kTBits, 0);
        m_writer.Put(kCBits, 0);
        m_writer.Put(kCBits, std::uint32_t(single));
    }

    int pSingle = 0;
    if (MakeLengths(m_pFreq.data(), NP, m_pLen.data(), pSingle) >= 2) {
        MakeCodes(m_pLen.data(), NP, m_pCode.data());
        WritePtLengths(m_pLen.data(), NP, kPBits, -1);
    } else {
        m_pCode.fill(0);
        m_writer.Put(kPBits, 0);
        m_writer.Put(kPBits, std::uint32_t(pSingle));
    }

    for (const std::uint32_t s : m_symbols) {
        const std::uint32_t c = s & 0xFFFFu;
        m_writer.Put(m_cLen[c], m_cCode[c]);
        if (c < 256) continue;
        const std::uint32_t d = s >> 16;
        const int j = std::bit_width(d);
        m_writer.Put(m_pLen[std::size_t(j)], m_pCode[std::size_t(j)]);
        if (j > 1) m_writer.Put(j - 1, d & ((1u << (j - 1)) - 1));
    }

    m_symbols.clear();
    m_blockBytes = 0;
    m_cFreq.fill(0);
    m_pFreq.fill(0);
}

} // namespace

void CompressStream(TMemoryStream &source, TStream &target, const TCodecProgress &progress,
                    void *callerValue)
{
    const qint64 position = source.Position();
    const qint64 size = source.Size();
    const qint64 length = position < size ? size - position : 0;
    if (length > 0x7FFFFFFF)
        throw ECompressorError(QStringLiteral("Stream is too large to compress"));
    const std::uint32_t header = std::uint32_t(length);
    const std::uint8_t lengthField[4] = {std::uint8_t(header), std::uint8_t(header >> 8),
                                         std::uint8_t(header >> 16), std::uint8_t(header >> 24)};
    target.WriteBuffer(lengthField, 4);
    if (length > 0) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(source.Memory()) + position;
        auto compressor = std::make_unique<Compressor>(data, std::size_t(length), target);
        compressor->Run(progress, callerValue, position);
    }
    source.SetPosition(position + length);
}

void ExpandStream(TMemoryStream &source, TStream &target, const TCodecProgress &progress,
                  void *callerValue)
{
    const qint64 position = source.Position();
    const qint64 size = source.Size();
    if (size - position < 4) ThrowCorrupt();
    const auto *data = reinterpret_cast<const std::uint8_t *>(source.Memory()) + position;
    const qint32 declared = qint32(std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                   std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
    if (declared < 0) ThrowCorrupt();
    const std::size_t streamBytes = std::size_t(size - position - 4);
    if (declared > 0) {
        // The stated length must be within what the bit stream could produce at best.
        const std::uint64_t blocks = std::uint64_t(streamBytes) * 8 / kMinBlockBits;
        if (std::uint64_t(declared) > blocks * kMaxBlockOutput) ThrowCorrupt();
        auto expander = std::make_unique<Expander>(data + 4, streamBytes);
        expander->Run(std::uint32_t(declared), target, progress, callerValue, position + 4);
    }
    source.SetPosition(size);
}
