// Tablebase tables as the registry, the decoder and the probes share them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"
#include "syzygy/tablebase.h"

namespace Corvane::Syzygy {

using TableKind = int;
enum : TableKind { WdlTable = 0, DtzTable = 1 };

// Decoding data of one table part: one side to move and one leading pawn file.
struct PairsDecoder {
    std::uint8_t flags               = 0;
    std::uint8_t maxSymbolLength     = 0;
    std::uint8_t minSymbolLength     = 0;
    std::int32_t blockCount          = 0;
    std::uint64_t blockSize          = 0;
    std::uint64_t span               = 0;
    const std::uint8_t* lowestSymbol = nullptr; // little-endian uint16 per code length
    const std::uint8_t* symbolTree   = nullptr; // 3-byte records
    std::int32_t symbolCount         = 0;
    const std::uint8_t* blockLengths = nullptr; // little-endian uint16 per block
    std::int32_t blockLengthCount    = 0;
    const std::uint8_t* sparseIndex  = nullptr; // 6-byte records
    std::uint64_t sparseIndexCount   = 0;
    const std::uint8_t* data         = nullptr;
    std::vector<std::uint64_t> codeBase;
    std::vector<std::uint8_t> symbolLength;
    std::int32_t pieceOrder[7]   = {};
    std::uint64_t groupStride[8] = {};
    std::int32_t groupSize[8]    = {};
    std::uint16_t mapOffset[4]   = {};
};

struct TablebaseTable {
    TableKind kind = WdlTable;
    std::atomic<bool> ready{false};
    // Set once a probe found the file damaged; the table then counts as absent.
    std::atomic<bool> broken{false};
    const std::uint8_t* base     = nullptr;
    std::size_t mappedSize       = 0;
    void* mapping                = nullptr; // the system's mapping object of the view
    const std::uint8_t* valueMap = nullptr;
    std::size_t valueMapSize     = 0;
    Key key                      = 0;
    Key key2                     = 0;
    std::int32_t pieceCount      = 0;
    bool hasPawns                = false;
    bool hasUniquePieces         = false;
    std::uint8_t pawnCount[2]    = {};
    // Piece counts per piece code with the first-named side as white.
    std::int32_t material[PieceSlots] = {};
    std::string code; // material code such as KRPvKR
    std::string path; // file that was mapped, for messages
    PairsDecoder parts[2][4];

    TablebaseTable()                                 = default;
    TablebaseTable(const TablebaseTable&)            = delete;
    TablebaseTable& operator=(const TablebaseTable&) = delete;
    ~TablebaseTable();

    const std::uint8_t* end() const { return base + mappedSize; }
};

struct TableEntry {
    Key key             = 0;
    TablebaseTable* wdl = nullptr;
    TablebaseTable* dtz = nullptr;
};

// The pieces of a probed position, in increasing square order.
struct ProbeInput {
    Key materialKey    = 0;
    Color sideToMove   = White;
    int count          = 0;
    Piece pieces[32]   = {};
    Square squares[32] = {};
};

// Registry (registry.cpp).
const TableEntry* lookup(Key materialKey);
const std::uint8_t* ensure_mapped(TablebaseTable& table);
// Prints the damage report once and retires the table.
void report_corrupted(TablebaseTable& table, const std::string& reason);

// Decoding (decode.cpp).
void init_index_tables();
// Fills the decoders from the mapped file; false with a reason when the file is damaged.
bool parse_tables(TablebaseTable& table, const std::uint8_t* p, std::string& reason);
int table_value(const ProbeInput& input, TableKind kind, ProbeState& state, WdlScore wdl);

} // namespace Corvane::Syzygy
