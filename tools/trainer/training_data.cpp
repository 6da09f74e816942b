/*
 * Converts chess positions to and from fixed 32-byte records, turns a position into FEN text, and
 * saves or loads a whole file of records at once. pack and unpack mirror each other: both walk the
 * squares upwards with a running piece count, and that count alone ties a nibble to its square, so
 * a change to one needs the same change in the other. Only unpack judges what a record contains;
 * the file functions look at header and size.
 */
#include "trainer/training_data.h"

#include <fstream>

namespace Corvane::Trainer {

namespace {

constexpr std::uint32_t FileVersion = 1;

// Refuses 0, 7, 8 and 15, the nibbles that stand for no piece.
bool valid_piece(int code) { return (code >= 1 && code <= 6) || (code >= 9 && code <= 14); }

} // namespace

PackedPosition pack(const TrainingPosition& pos) {
    PackedPosition r{};
    std::uint64_t occupancy = 0;
    int n                   = 0;
    for (Square s = 0; s < SquareCount; ++s) {
        if (pos.board[s] == NoPiece) continue;
        occupancy |= std::uint64_t(1) << s;
        // Piece n goes into byte 8 + n / 2, odd n in the high nibble: n = 5 lands in the upper
        // half of byte 10. A 33rd piece would spill into the score, so it only sets its occupancy
        // bit, and unpack then refuses the record.
        if (n < 32) r[8 + n / 2] |= std::uint8_t((pos.board[s] & 15) << (4 * (n & 1)));
        ++n;
    }
    for (int b = 0; b < 8; ++b) r[b] = std::uint8_t(occupancy >> (8 * b));
    auto score = std::uint16_t(pos.score);
    r[24]      = std::uint8_t(score);
    r[25]      = std::uint8_t(score >> 8);
    r[26]      = pos.result;
    r[27]      = std::uint8_t(pos.sideToMove);
    r[28]      = std::uint8_t(pos.ply);
    r[29]      = std::uint8_t(pos.ply >> 8);
    return r;
}

bool unpack(const PackedPosition& r, TrainingPosition& pos) {
    std::uint64_t occupancy = 0;
    for (int b = 0; b < 8; ++b) occupancy |= std::uint64_t(r[b]) << (8 * b);
    // The piece limit must be checked before the loop, which would otherwise take nibbles from
    // byte 24 onwards.
    if (__builtin_popcountll(occupancy) > 32 || r[26] > 2 || r[27] > 1) return false;
    int n = 0, kings[ColorCount] = {0, 0};
    for (Square s = 0; s < SquareCount; ++s) {
        pos.board[s] = NoPiece;
        if (!(occupancy >> s & 1)) continue;
        int code = (r[8 + n / 2] >> (4 * (n & 1))) & 15;
        // From here on a refusal leaves pos partly overwritten, so callers must not use it after
        // false.
        if (!valid_piece(code)) return false;
        pos.board[s] = code;
        if (type_of(code) == King) ++kings[color_of(code)];
        ++n;
    }
    if (kings[White] != 1 || kings[Black] != 1) return false;
    // Going through uint16 restores the sign: bytes 255 and 255 give 65535, then -1.
    pos.score      = std::int16_t(std::uint16_t(r[24] | r[25] << 8));
    pos.result     = r[26];
    pos.sideToMove = r[27];
    pos.ply        = std::uint16_t(r[28] | r[29] << 8);
    return true;
}

std::string to_fen(const TrainingPosition& pos) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            Piece pc = pos.board[rank * 8 + file];
            if (pc == NoPiece) {
                ++empty;
                continue;
            }
            // A run of empty squares is written before the piece that ends it, so a lone king on
            // e1 gives 4K3.
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += PieceLetters[pc];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (pos.sideToMove == White ? " w - - 0 1" : " b - - 0 1");
}

bool write_training_file(const std::string& path, const std::vector<PackedPosition>& records) {
    std::ofstream out(path, std::ios::binary);
    const char header[HeaderSize] = {'C', 'V', 'T', 'D', char(FileVersion), 0, 0, 0};
    out.write(header, HeaderSize);
    for (const PackedPosition& r : records)
        out.write(reinterpret_cast<const char*>(r.data()), RecordSize);
    // The buffer's last bytes reach the disk only on closing, and may fail there.
    out.close();
    // Stream errors stick, so this one test also covers a failed open or write.
    return !out.fail();
}

bool read_training_file(const std::string& path, std::vector<PackedPosition>& records,
                        std::string& error) {
    // Opening at the end lets tellg give the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return error = "cannot open " + path, false;
    std::streamoff size = in.tellg();
    in.seekg(0);
    char header[HeaderSize] = {};
    in.read(header, HeaderSize);
    if (!in || std::string(header, 4) != "CVTD" || header[4] != char(FileVersion) || header[5] ||
        header[6] || header[7])
        return error = path + " is not a version 1 training file", false;
    // A file of 104 bytes holds three records; one of 110 leaves 6 bytes over and is refused.
    if ((size - std::streamoff(HeaderSize)) % std::streamoff(RecordSize) != 0)
        return error = path + " does not hold whole records", false;
    records.resize(std::size_t(size - std::streamoff(HeaderSize)) / RecordSize);
    in.read(reinterpret_cast<char*>(records.data()), std::streamsize(records.size() * RecordSize));
    if (!in) return error = "cannot read " + path, false;
    return true;
}

} // namespace Corvane::Trainer
