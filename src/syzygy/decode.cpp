// Reading table headers, indexing positions and decompressing stored values.
//
// Every count and offset read from a file is checked against the mapped size: a
// damaged file must be refused, not followed outside the mapping.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "syzygy/table.h"

namespace Corvane::Syzygy {

namespace {

// Binomial[k][n] is the number of ways to choose k of n squares, and 0 when k > n. Its six rows
// are why piece groups are limited to five.
std::uint64_t Binomial[6][64];
int TriangleIndex[64];
int BelowDiagonalIndex[64];
// Numbers the 462 placements of two kings that do not touch, with the first one folded into the
// a1-d1-d4 triangle.
int KingPairIndex[10][64];
// Order of the pawn squares from 47 (a2) and 46 (h2) down to 0 (e7). The pawn with the highest
// number leads and picks the table part.
int PawnSquareRank[64];
int LeadPawnOffset[6][64];
std::uint64_t LeadPawnTotal[6][4];

// The six squares below the diagonal come before the four on it, so that TriangleIndex runs from 0
// to 5 for them and encode_index() can use it directly as a factor.
constexpr Square TriangleSquares[10] = {SqB1, SqC1, SqD1, SqC2, SqD2, SqD3, SqA1, SqB2, SqC3, SqD4};

constexpr bool on_diagonal(Square s) { return file_of(s) == rank_of(s); }
constexpr bool above_diagonal(Square s) { return rank_of(s) > file_of(s); }
constexpr Square transpose(Square s) { return 8 * file_of(s) + rank_of(s); }

int distance(Square a, Square b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}

std::uint32_t read_le16(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8); }

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The compressed stream is big-endian, unlike the header fields, so that its first bit becomes the
// top bit of the word.
std::uint64_t read_be64(const std::uint8_t* p) {
    return std::uint64_t(read_be32(p)) << 32 | read_be32(p + 4);
}

// A tree node packs two 12-bit numbers into three bytes: 0x34 0x12 0x56 holds left 0x234 and right
// 0x561.
int tree_left(const PairsDecoder& d, int sym) {
    const std::uint8_t* r = d.symbolTree + 3 * sym;
    return r[0] | (r[1] & 15) << 8;
}

int tree_right(const PairsDecoder& d, int sym) {
    const std::uint8_t* r = d.symbolTree + 3 * sym;
    return r[1] >> 4 | r[2] << 4;
}

// The largest 12-bit number. As the right child it marks a leaf, whose left field is then the
// stored value itself.
constexpr int LeafMarker = 4095;

// Parsing state: a cursor that never passes the end of the mapping.
struct Cursor {
    const std::uint8_t* base;
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::string* reason;

    // The first reason wins, so a caller may report a more general one after a failed check.
    // Returning false lets callers write "return c.fail(...)".
    bool fail(const char* why) {
        if (reason->empty()) *reason = why;
        return false;
    }
    std::size_t left() const { return std::size_t(end - p); }
    // Compares sizes instead of advancing first, so no pointer past the end is ever formed.
    bool need(std::size_t bytes, const char* why) { return bytes <= left() || fail(why); }
    bool skip(std::size_t bytes, const char* why) {
        if (!need(bytes, why)) return false;
        p += bytes;
        return true;
    }
    // Alignment counts from the start of the file, not from the address: at offset 70 with a
    // multiple of 64 it skips 58 bytes, at offset 64 none.
    bool align(std::size_t multiple, const char* why) {
        std::size_t offset = std::size_t(p - base);
        return skip((multiple - offset % multiple) % multiple, why);
    }
};

// build_groups() leaves the product of the group sizes in the stride after the last group, so it
// has to run before this.
std::uint64_t table_size(const PairsDecoder& d) {
    int i = 0;
    while (d.groupSize[i]) ++i;
    return d.groupStride[i];
}

// Splits the pieces into groups that are indexed together and gives each group its stride in a
// mixed-radix index. Pieces K, k, N, N without unique pieces form groups of 2 and 2; with o0 = 0
// the strides are 1 and 462, and the table size is 462 * 1891 = 873642.
bool build_groups(const TablebaseTable& table, PairsDecoder& d, int o0, int o1, int f, bool pp,
                  Cursor& c) {
    int firstLength = table.hasPawns ? 0 : table.hasUniquePieces ? 3 : 2;
    d.groupSize[0]  = 1;
    int g           = 0;
    for (int i = 1; i < table.pieceCount; ++i) {
        if (--firstLength > 0 || d.pieceOrder[i] == d.pieceOrder[i - 1])
            d.groupSize[g] += 1;
        else
            d.groupSize[++g] = 1;
    }
    // The zero size ends the loops in table_size() and encode_index().
    d.groupSize[g + 1] = 0;
    int n              = g + 1;
    for (int i = table.hasPawns ? 0 : 1; i < n; ++i)
        if (d.groupSize[i] > 5) return c.fail("piece group too large");

    // With pawns on both sides, group 1 is the other side's pawns and has its own place o1 in the
    // order; the remaining groups follow from index 2.
    int next             = pp ? 2 : 1;
    int free             = 64 - d.groupSize[0] - (pp ? d.groupSize[1] : 0);
    std::uint64_t stride = 1;
    bool leadDone = false, otherDone = !pp;
    for (int k = 0; next < n || k == o0 || k == o1; ++k) {
        if (k == o0) {
            d.groupStride[0] = stride;
            // The constants match the index ranges that encode_index() produces for three unique
            // pieces (0 to 31331) and for two kings (0 to 461).
            stride *= table.hasPawns          ? LeadPawnTotal[d.groupSize[0]][f]
                      : table.hasUniquePieces ? 31332
                                              : 462;
            leadDone = true;
        } else if (k == o1) {
            d.groupStride[1] = stride;
            // The other side's pawns have the 48 pawn squares less those taken by the leading
            // pawns.
            stride *= Binomial[d.groupSize[1]][48 - d.groupSize[0]];
            otherDone = true;
        } else {
            d.groupStride[next] = stride;
            stride *= Binomial[d.groupSize[next]][free];
            free -= d.groupSize[next];
            next += 1;
        }
    }
    d.groupStride[n] = stride;
    // An order number that the loop does not reach, or the same number for both pawn groups,
    // leaves a flag unset and is refused here.
    if (!leadDone || !otherDone || stride == 0) return c.fail("bad piece group order");
    return true;
}

// The file's piece order must list exactly the table's pieces, leading pawns first.
bool check_piece_order(const TablebaseTable& table, const PairsDecoder& d, bool pp, Cursor& c) {
    int counts[PieceSlots] = {};
    for (int i = 0; i < table.pieceCount; ++i) {
        int piece = d.pieceOrder[i];
        if (type_of(piece) == NoPieceType || type_of(piece) > King || ++counts[piece] > 7)
            return c.fail("bad piece order");
    }
    // An exact match is what lets table_value() rearrange a position's pieces into this order.
    if (std::memcmp(counts, table.material, sizeof(counts)) != 0)
        return c.fail("piece order does not match the material");
    if (!table.hasPawns) return true;

    Piece lead = d.pieceOrder[0];
    if (type_of(lead) != Pawn) return c.fail("bad leading pawns");
    int leadCount = table.material[lead];
    // Flipping bit 3 of a piece changes its colour. The other side's pawns must come second
    // because build_groups() and encode_index() treat group 1 as pawns.
    int other     = pp ? table.material[lead ^ 8] : 0;
    for (int i = 0; i < leadCount + other; ++i)
        if (d.pieceOrder[i] != (i < leadCount ? lead : lead ^ 8))
            return c.fail("bad leading pawns");
    return true;
}

bool read_sizes(PairsDecoder& d, Cursor& c) {
    if (!c.need(2, "header cut short")) return false;
    d.flags = c.p[0];
    // The whole part has a single value. It is kept in minSymbolLength, where decode_value() picks
    // it up without reading any blocks.
    if (d.flags & 128) {
        d.minSymbolLength = c.p[1];
        return c.skip(2, "header cut short");
    }
    if (!c.need(10, "header cut short")) return false;
    int blockShift = c.p[1], spanShift = c.p[2];
    if (blockShift > 31 || spanShift > 62) return c.fail("bad block size");
    d.blockSize          = std::uint64_t(1) << blockShift;
    d.span               = std::uint64_t(1) << spanShift;
    std::uint64_t size   = table_size(d);
    // Rounds up, so a partly filled last span gets an entry: 873642 positions with a span of 1024
    // need 854.
    d.sparseIndexCount   = (size + d.span - 1) / d.span;
    std::uint32_t blocks = read_le32(c.p + 4);
    // The limit leaves room for the byte added below: 0x7FFFFF00 + 255 still fits a signed 32-bit
    // count.
    if (blocks > 0x7FFFFF00u) return c.fail("bad block count");
    d.blockCount       = std::int32_t(blocks);
    // The length list may run past the last data block; decode_value() refuses a walk that ends in
    // this extra part.
    d.blockLengthCount = d.blockCount + c.p[3];
    d.maxSymbolLength  = c.p[8];
    d.minSymbolLength  = c.p[9];
    // 32 is the longest code that decode_value() can rely on, as its refill keeps more than 32
    // bits in hand.
    if (d.minSymbolLength < 1 || d.maxSymbolLength < d.minSymbolLength || d.maxSymbolLength > 32)
        return c.fail("bad symbol lengths");
    int lengths    = d.maxSymbolLength - d.minSymbolLength + 1;
    d.lowestSymbol = c.p + 10;
    if (!c.skip(10 + 2 * std::size_t(lengths), "header cut short")) return false;

    // First code of each length, from the longest down. Symbols with longer codes have lower
    // numbers: with lengths 1 and 2 and lowest symbols 2 and 0, the bases are 1 and 0, so "1" is
    // symbol 2, "00" is 0 and "01" is 1.
    d.codeBase.assign(std::size_t(lengths), 0);
    for (int i = lengths - 2; i >= 0; --i)
        d.codeBase[i] = (d.codeBase[i + 1] + read_le16(d.lowestSymbol + 2 * i) -
                         read_le16(d.lowestSymbol + 2 * (i + 1))) /
                        2;
    // Shifted to the top of the word, the bases can be compared with the bit window directly.
    for (int i = 0; i < lengths; ++i) d.codeBase[i] <<= (64 - d.minSymbolLength - i) & 63;

    if (!c.need(2, "header cut short")) return false;
    d.symbolCount = int(read_le16(c.p));
    d.symbolTree  = c.p + 2;
    // Three bytes per symbol give an odd total for an odd count; one padding byte makes it even
    // again.
    if (!c.skip(2 + 3 * std::size_t(d.symbolCount) + (d.symbolCount & 1), "header cut short"))
        return false;

    // Symbol lengths bottom-up, refusing references out of range and cycles.
    std::vector<int> length(std::size_t(d.symbolCount), -1);
    // Marks symbols whose children have been pushed. Meeting one again with a child still
    // unresolved means that it contains itself.
    std::vector<std::uint8_t> visiting(std::size_t(d.symbolCount), 0);
    std::vector<int> stack;
    for (int s = 0; s < d.symbolCount; ++s) {
        if (length[s] >= 0) continue;
        stack.push_back(s);
        while (!stack.empty()) {
            int sym = stack.back();
            if (tree_right(d, sym) == LeafMarker) {
                length[sym] = 0;
                stack.pop_back();
                continue;
            }
            int l = tree_left(d, sym), r = tree_right(d, sym);
            if (l >= d.symbolCount || r >= d.symbolCount) return c.fail("bad symbol tree");
            if (length[l] >= 0 && length[r] >= 0) {
                // A length is the number of values a symbol expands to, less one: two leaves of
                // length 0 make a pair of length 1.
                length[sym] = length[l] + length[r] + 1;
                if (length[sym] > 255) return c.fail("bad symbol tree");
                stack.pop_back();
                continue;
            }
            if (visiting[sym]) return c.fail("bad symbol tree");
            visiting[sym] = 1;
            if (length[l] < 0) stack.push_back(l);
            if (length[r] < 0) stack.push_back(r);
        }
    }
    d.symbolLength.assign(length.begin(), length.end());
    return true;
}

// The value stored at an index of one table part, or -1 when the file proves damaged.
int decode_value(const PairsDecoder& d, std::uint64_t index, const std::uint8_t* end) {
    if (d.flags & 128) return d.minSymbolLength;

    std::uint64_t k = index / d.span;
    if (k >= d.sparseIndexCount) return -1;
    const std::uint8_t* entry = d.sparseIndex + 6 * k;
    std::int64_t block        = read_le32(entry);
    // A sparse entry describes the middle of its span. With a span of 64, index 200 lies in span 3
    // at 8 - 32 = -24 from that middle; a stored offset of 10 makes it -14.
    std::int64_t literal      = std::int64_t(index % d.span) - std::int64_t(d.span / 2) +
                           std::int64_t(read_le16(entry + 4));
    if (block >= d.blockLengthCount) return -1;

    // Block lengths are stored less one, hence the + 1. From -14, stepping back into a block with
    // stored length 99 gives 86.
    while (literal < 0) {
        if (block == 0) return -1;
        block -= 1;
        literal += read_le16(d.blockLengths + 2 * block) + 1;
    }
    while (std::int64_t(read_le16(d.blockLengths + 2 * block)) < literal) {
        literal -= read_le16(d.blockLengths + 2 * block) + 1;
        if (++block >= d.blockLengthCount) return -1;
    }
    if (block >= d.blockCount) return -1;

    const std::uint8_t* q = d.data + std::uint64_t(block) * d.blockSize;
    if (end - q < 8) return -1;
    std::uint64_t bits = read_be64(q);
    q += 8;
    int available = 64;
    int sym;
    // Skips whole symbols until the one that contains the wanted value; literal stays the distance
    // to that value.
    for (;;) {
        // Ends at the longest length at the latest, whose base is 0.
        int len = 0;
        while (d.codeBase[len] > bits) ++len;
        sym = int((bits - d.codeBase[len]) >> (64 - len - d.minSymbolLength)) +
              int(read_le16(d.lowestSymbol + 2 * len));
        if (sym >= d.symbolCount) return -1;
        if (literal <= d.symbolLength[sym]) break;
        literal -= d.symbolLength[sym] + 1;
        int used = len + d.minSymbolLength;
        bits <<= used;
        available -= used;
        if (available <= 32) {
            if (end - q < 4) return -1;
            available += 32;
            // Puts the new bits right below the unread ones: with 30 left, available becomes 62
            // and the word is shifted up by 2.
            bits |= std::uint64_t(read_be32(q)) << (64 - available);
            q += 4;
        }
    }
    // Descends to the leaf. The left child covers the first values: with literal 3 and a left
    // length of 1, two values are passed and the right child is searched for 1.
    while (d.symbolLength[sym] > 0) {
        int left = tree_left(d, sym);
        if (literal <= d.symbolLength[left])
            sym = left;
        else {
            literal -= d.symbolLength[left] + 1;
            sym = tree_right(d, sym);
        }
    }
    return tree_left(d, sym);
}

// Index of the pieces inside one table part; squares are already oriented.
std::uint64_t encode_index(const TablebaseTable& table, const PairsDecoder& d, int leadCount,
                           int count, Square* squares) {
    std::uint64_t idx;
    // Mirrored positions share an index, so the leading piece is brought to files a to d.
    if (file_of(squares[0]) >= FileE)
        for (int i = 0; i < count; ++i) squares[i] ^= 7;

    if (table.hasPawns) {
        idx = std::uint64_t(LeadPawnOffset[leadCount][squares[0]]);
        // The leading pawn stays first, since table_value() chose it; sorting the others makes the
        // index independent of the order of equal pawns.
        std::stable_sort(squares + 1, squares + leadCount,
                         [](Square a, Square b) { return PawnSquareRank[a] < PawnSquareRank[b]; });
        // Pawns on a2 and b2 get 0 for the leader on a2 plus Binomial[1][35] = 35.
        for (int i = 1; i < leadCount; ++i) idx += Binomial[i][PawnSquareRank[squares[i]]];
    } else {
        if (rank_of(squares[0]) >= Rank5)
            for (int i = 0; i < count; ++i) squares[i] ^= 56;
        for (int i = 0; i < d.groupSize[0]; ++i) {
            // A piece on the diagonal is unchanged by the transposition, so the first one off it
            // decides. The squares before it need no change for the same reason.
            if (on_diagonal(squares[i])) continue;
            if (above_diagonal(squares[i]))
                for (int j = i; j < count; ++j) squares[j] = transpose(squares[j]);
            break;
        }
        Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
        if (table.hasUniquePieces) {
            // Squares already taken are left out of the count, which gives 63 choices for the
            // second piece and 62 for the third.
            int a1 = s1 > s0;
            int a2 = (s2 > s0) + (s2 > s1);
            // Four consecutive ranges, by the first piece off the diagonal: from 0, 23436, 30380
            // and 31164. Pieces on b1, e4 and h8 give (0 * 63 + 28 - 1) * 62 + 63 - 2 = 1735.
            if (!on_diagonal(s0))
                idx = std::uint64_t((TriangleIndex[s0] * 63 + s1 - a1) * 62 + s2 - a2);
            else if (!on_diagonal(s1))
                idx =
                    std::uint64_t((378 + 28 * rank_of(s0) + BelowDiagonalIndex[s1]) * 62 + s2 - a2);
            else if (!on_diagonal(s2))
                idx = std::uint64_t(30380 + 196 * rank_of(s0) + 28 * (rank_of(s1) - a1) +
                                    BelowDiagonalIndex[s2]);
            else
                idx = std::uint64_t(31164 + 42 * rank_of(s0) + 6 * (rank_of(s1) - a1) +
                                    rank_of(s2) - a2);
        } else
            idx = std::uint64_t(KingPairIndex[TriangleIndex[s0]][s1]);
    }
    idx *= d.groupStride[0];

    bool pp   = table.hasPawns && table.pawnCount[1] > 0;
    int start = d.groupSize[0];
    for (int g = 1; d.groupSize[g]; ++g) {
        // Equal pieces are interchangeable, so they are indexed as a sorted combination.
        std::sort(squares + start, squares + start + d.groupSize[g]);
        std::uint64_t n = 0;
        for (int i = 0; i < d.groupSize[g]; ++i) {
            Square s = squares[start + i];
            int a    = 0;
            for (int j = 0; j < start; ++j) a += squares[j] < s;
            // Squares held by earlier groups are not counted, and pawns start at a2, eight squares
            // on. Two knights on squares 10 and 20 with both kings below them give Binomial[1][8]
            // + Binomial[2][18] = 8 + 153 = 161.
            n += Binomial[i + 1][s - a - (g == 1 && pp ? 8 : 0)];
        }
        idx += n * d.groupStride[g];
        start += d.groupSize[g];
    }
    return idx;
}

} // namespace

// Has to run before any table is parsed or probed. Inside, Binomial and PawnSquareRank must be
// ready before the leading pawn offsets are summed.
void init_index_tables() {
    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 64; ++n) {
            std::uint64_t value = k == 0 ? 1 : 0;
            if (k > 0 && k <= n) {
                value = 1;
                // Multiplying before dividing keeps each step exact: for 5 over 2 the value goes
                // 1, 5, 10.
                for (int i = 0; i < k; ++i)
                    value = value * std::uint64_t(n - i) / std::uint64_t(i + 1);
            }
            Binomial[k][n] = value;
        }

    std::memset(TriangleIndex, 0, sizeof(TriangleIndex));
    for (int t = 0; t < 10; ++t) TriangleIndex[TriangleSquares[t]] = t;

    std::memset(BelowDiagonalIndex, 0, sizeof(BelowDiagonalIndex));
    for (int s = 0, n = 0; s < 64; ++s)
        if (rank_of(s) < file_of(s)) BelowDiagonalIndex[s] = n++;

    std::memset(KingPairIndex, 0, sizeof(KingPairIndex));
    int code = 0;
    std::vector<std::pair<int, Square>> setAside;
    for (int t = 0; t < 10; ++t) {
        Square s1 = TriangleSquares[t];
        for (Square s2 = 0; s2 < 64; ++s2) {
            if (distance(s1, s2) <= 1) continue;
            // The transposed placement already stands for this one, as encode_index() moves such a
            // second king below the diagonal.
            if (on_diagonal(s1) && above_diagonal(s2)) continue;
            if (on_diagonal(s1) && on_diagonal(s2)) {
                // Pairs with both kings on the diagonal take the codes after the others, 441 to
                // 461.
                setAside.emplace_back(t, s2);
                continue;
            }
            KingPairIndex[t][s2] = code++;
        }
    }
    for (auto [t, s2] : setAside) KingPairIndex[t][s2] = code++;

    for (int f = FileA, v = 47; f <= FileD; ++f)
        for (int r = Rank2; r <= Rank7; ++r, v -= 2) {
            PawnSquareRank[make_square(f, r)]     = v;
            PawnSquareRank[make_square(7 - f, r)] = v - 1;
        }

    for (int k = 1; k <= 5; ++k)
        for (int f = FileA; f <= FileD; ++f) {
            // Numbering restarts for each file because each has its own table part. For two
            // leading pawns, file a has 47 + 45 + 43 + 41 + 39 + 37 = 252 placements.
            std::uint64_t n = 0;
            for (int r = Rank2; r <= Rank7; ++r) {
                Square s             = make_square(f, r);
                LeadPawnOffset[k][s] = int(n);
                n += Binomial[k - 1][PawnSquareRank[s]];
            }
            LeadPawnTotal[k][f] = n;
        }
}

// Reads the sections in file order: piece orders, sizes, value maps, sparse indexes, block
// lengths, data. The group strides must exist before read_sizes(), which derives the sparse index
// count from them.
bool parse_tables(TablebaseTable& table, const std::uint8_t* p, std::string& reason) {
    Cursor c{table.base, p, table.end(), &reason};
    // A WDL table with different material on the two sides stores both sides to move; the rest
    // store one.
    int sides = table.kind == WdlTable && table.key != table.key2 ? 2 : 1;
    int files = table.hasPawns ? 4 : 1;
    bool pp   = table.hasPawns && table.pawnCount[1] > 0;

    if (!c.skip(1, "header cut short")) return false;
    for (int f = 0; f < files; ++f) {
        table.parts[0][f] = PairsDecoder{};
        table.parts[1][f] = PairsDecoder{};
        if (!c.need(1 + pp + std::size_t(table.pieceCount), "header cut short")) return false;
        // Low nibbles belong to the first side, high nibbles to the second. 15 stands for no
        // second pawn group.
        int order[2][2] = {{c.p[0] & 15, pp ? c.p[1] & 15 : 15},
                           {c.p[0] >> 4, pp ? c.p[1] >> 4 : 15}};
        c.p += 1 + pp;
        for (int i = 0; i < table.pieceCount; ++i) {
            table.parts[0][f].pieceOrder[i] = c.p[i] & 15;
            table.parts[1][f].pieceOrder[i] = c.p[i] >> 4;
        }
        for (int s = 0; s < sides; ++s) {
            PairsDecoder& d = table.parts[s][f];
            if (!check_piece_order(table, d, pp, c)) return false;
            // table_value() takes the leading pawn from the first part before it knows the file,
            // so the parts must agree on its colour.
            if (d.pieceOrder[0] != table.parts[0][0].pieceOrder[0] && table.hasPawns)
                return c.fail("bad leading pawns");
            if (!build_groups(table, d, order[s][0], order[s][1], f, pp, c)) return false;
        }
        c.p += table.pieceCount;
    }
    if (!c.align(2, "header cut short")) return false;

    for (int f = 0; f < files; ++f)
        for (int s = 0; s < sides; ++s)
            if (!read_sizes(table.parts[s][f], c)) return false;

    if (table.kind == DtzTable) {
        table.valueMap = c.p;
        for (int f = 0; f < files; ++f) {
            PairsDecoder& d = table.parts[0][f];
            if (!(d.flags & 2)) continue;
            if (d.flags & 16) {
                if (!c.align(2, "value map cut short")) return false;
                for (int i = 0; i < 4; ++i) {
                    std::size_t offset = std::size_t(c.p - table.valueMap) / 2 + 1;
                    if (offset > 0xFFFF || !c.need(2, "value map cut short"))
                        return c.fail("value map cut short");
                    // Offsets count in entries of the map, here two bytes wide, and point just
                    // past the list's own length.
                    d.mapOffset[i] = std::uint16_t(offset);
                    if (!c.skip(2 + 2 * std::size_t(read_le16(c.p)), "value map cut short"))
                        return false;
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    std::size_t offset = std::size_t(c.p - table.valueMap) + 1;
                    if (offset > 0xFFFF || !c.need(1, "value map cut short"))
                        return c.fail("value map cut short");
                    d.mapOffset[i] = std::uint16_t(offset);
                    if (!c.skip(1 + std::size_t(c.p[0]), "value map cut short")) return false;
                }
            }
        }
        table.valueMapSize = std::size_t(c.p - table.valueMap);
        if (!c.align(2, "value map cut short")) return false;
    }

    for (int f = 0; f < files; ++f)
        for (int s = 0; s < sides; ++s) {
            PairsDecoder& d = table.parts[s][f];
            d.sparseIndex   = c.p;
            // Dividing the space left avoids an overflow that multiplying a huge count could
            // cause.
            if (d.sparseIndexCount > c.left() / 6) return c.fail("sparse index cut short");
            c.p += 6 * d.sparseIndexCount;
        }
    for (int f = 0; f < files; ++f)
        for (int s = 0; s < sides; ++s) {
            PairsDecoder& d = table.parts[s][f];
            d.blockLengths  = c.p;
            if (!c.skip(2 * std::size_t(d.blockLengthCount), "block lengths cut short"))
                return false;
        }
    for (int f = 0; f < files; ++f)
        for (int s = 0; s < sides; ++s) {
            PairsDecoder& d = table.parts[s][f];
            if (!c.align(64, "blocks cut short")) return false;
            d.data = c.p;
            // The count is tested first, so a part without blocks does not divide by its block
            // size.
            if (d.blockCount && std::uint64_t(d.blockCount) > c.left() / d.blockSize)
                return c.fail("blocks cut short");
            c.p += std::uint64_t(d.blockCount) * d.blockSize;
        }
    return true;
}

int table_value(const ProbeInput& input, TableKind kind, ProbeState& state, WdlScore wdl) {
    if (input.count == 2) return 0;

    const TableEntry* entry = lookup(input.materialKey);
    TablebaseTable* table   = entry ? (kind == WdlTable ? entry->wdl : entry->dtz) : nullptr;
    if (!table || !ensure_mapped(*table)) {
        state = ProbeFailed;
        return 0;
    }

    // Tables are stored for one colour assignment. A position with the reverse material, or Black
    // to move in a symmetric table, is looked up with colours, ranks and side to move swapped; e2
    // then becomes e7.
    bool flip =
        input.materialKey != table->key || (table->key == table->key2 && input.sideToMove == Black);
    int colours = flip ? 8 : 0, squaresFlip = flip ? 56 : 0;
    Color stm = input.sideToMove ^ int(flip);

    Piece pieces[32];
    Square squares[32];
    int count = 0, leadCount = 0, f = 0;
    if (table->hasPawns) {
        Piece lead = table->parts[0][0].pieceOrder[0];
        for (int i = 0; i < input.count; ++i)
            if ((input.pieces[i] ^ colours) == lead) {
                pieces[count]    = lead;
                squares[count++] = input.squares[i] ^ squaresFlip;
            }
        leadCount = count;
        // The pawn with the highest number goes first, as the leading pawn offsets assume, and its
        // file folded to a to d picks the part: file g gives 1.
        int best  = 0;
        for (int i = 1; i < leadCount; ++i)
            if (PawnSquareRank[squares[i]] > PawnSquareRank[squares[best]]) best = i;
        std::swap(squares[0], squares[best]);
        f = std::min(file_of(squares[0]), 7 - file_of(squares[0]));
        for (int i = 0; i < input.count; ++i)
            if ((input.pieces[i] ^ colours) != lead) {
                pieces[count]    = input.pieces[i] ^ colours;
                squares[count++] = input.squares[i] ^ squaresFlip;
            }
    } else
        for (int i = 0; i < input.count; ++i) {
            pieces[count]    = input.pieces[i] ^ colours;
            squares[count++] = input.squares[i] ^ squaresFlip;
        }
    if (count != table->pieceCount || leadCount > 5) {
        state = ProbeFailed;
        return 0;
    }

    const PairsDecoder& d = table->parts[kind == WdlTable ? stm : 0][f];
    // A DTZ part holds one side to move. For the other the caller gets ProbeOpponentSide and no
    // value; symmetric tables without pawns are exempt, the flip above having settled the side.
    if (kind == DtzTable && (d.flags & 1) != stm &&
        !(table->key == table->key2 && !table->hasPawns)) {
        state = ProbeOpponentSide;
        return 0;
    }

    // Brings the pieces into the part's order, moving the squares along. The last one needs no
    // search, since a single place is left.
    for (int i = leadCount; i < count - 1; ++i) {
        int j = i;
        while (j < count && pieces[j] != d.pieceOrder[i]) ++j;
        if (j == count) {
            state = ProbeFailed;
            return 0;
        }
        std::swap(pieces[i], pieces[j]);
        std::swap(squares[i], squares[j]);
    }

    std::uint64_t idx = encode_index(*table, d, leadCount, count, squares);
    int v             = decode_value(d, idx, table->end());
    if (v < 0 || (kind == WdlTable && v > 4)) {
        report_corrupted(*table, "bad compressed data");
        state = ProbeFailed;
        return 0;
    }
    // Stored 0 to 4 becomes -2 to 2.
    if (kind == WdlTable) return v - 2;

    if (d.flags & 2) {
        int m          = wdl == Win ? 0 : wdl == Loss ? 1 : wdl == CursedWin ? 2 : 3;
        bool wide      = d.flags & 16;
        // Byte position in the map: offset 5 and value 2 give 7 for narrow entries and 14 for wide
        // ones.
        std::size_t at = (std::size_t(d.mapOffset[m]) + std::size_t(v)) * (wide ? 2 : 1);
        if (at + (wide ? 2 : 1) > table->valueMapSize) {
            report_corrupted(*table, "bad value map");
            state = ProbeFailed;
            return 0;
        }
        v = wide ? int(read_le16(table->valueMap + at)) : table->valueMap[at];
    }
    // Flags 4 and 8 mark wins and losses already counted in plies; other decisive values are in
    // moves and are doubled. A stored 7 returns 8 in the first case and 15 in the second.
    if ((wdl == Win && !(d.flags & 4)) || (wdl == Loss && !(d.flags & 8)) || wdl == CursedWin ||
        wdl == BlessedLoss)
        v *= 2;
    return v + 1;
}

} // namespace Corvane::Syzygy
