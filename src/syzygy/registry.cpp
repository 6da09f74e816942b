// Finding tablebase files, mapping them on first use, and the registry of signatures.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

#include "board/position.h"
#include "platform/file_kind.h"
#include "platform/file_mapping.h"
#include "platform/process_exit.h"
#include "platform/sync_output.h"
#include "syzygy/table.h"

namespace Corvane::Syzygy {

namespace {

// Must stay a power of two, because a key's home bucket is its low bits, taken with the mask
// HomeBuckets - 1.
constexpr int HomeBuckets = 4096;

constexpr std::uint8_t WdlMagic[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr std::uint8_t DtzMagic[4] = {0xD7, 0x66, 0x0C, 0xA5};

const char* const Extensions[2] = {".rtbw", ".rtbz"};

// Windows paths start with a drive letter and a colon, so only ';' separates them there.
#ifdef _WIN32
constexpr bool DriveLetters = true;
#else
constexpr bool DriveLetters = false;
#endif

std::vector<std::string> split_paths(const std::string& paths) {
    std::vector<std::string> directories;
    std::string current;
    for (char c : paths) {
        if (c == ';' || (c == ':' && !DriveLetters)) {
            if (!current.empty()) directories.push_back(current);
            current.clear();
        } else
            current += c;
    }
    if (!current.empty()) directories.push_back(current);
    return directories;
}

struct Registry {
    // insert never fills the extra last entry, so it stays empty and ends the scan in lookup even
    // when the buckets before it are taken.
    TableEntry entries[HomeBuckets + 1];
    // A deque leaves its elements in place as it grows, which the pointers in entries rely on.
    std::deque<TablebaseTable> wdlTables;
    std::deque<TablebaseTable> dtzTables;
    int maxTablePieces = 0;
    std::string paths;
};

Registry registry;
// One lock per table kind, so mapping a WDL file does not hold up a thread that maps a DTZ file.
std::mutex mappingMutex[2];

// Table files are a whole number of 64-byte blocks plus 16 bytes.
bool tablebase_size(std::size_t size) { return size % 64 == 16; }

// A file name resolved against the directories of the current path list.
class TBFile {
public:
    // Takes the first directory whose file opens, so earlier directories in the list win over
    // later ones.
    explicit TBFile(const std::string& name) {
        for (const std::string& directory : split_paths(registry.paths)) {
            std::string candidate = directory + "/" + name;
            const FileKind kind   = file_kind(candidate);
            if (kind == FileKind::Missing) continue;
            if (kind == FileKind::Other) {
                sync_println("info string Tablebase file " + candidate +
                             " is not a regular file; it is skipped");
                continue;
            }
            probe.open(candidate, std::ios::in | std::ios::binary);
            if (probe.is_open()) {
                path = candidate;
                return;
            }
            probe.clear();
        }
    }

    bool found() const { return !path.empty(); }

    // Maps the whole file read-only; returns the byte after the magic number.
    const std::uint8_t* map(TablebaseTable& table) {
        probe.close();
        FileView view;
        int error = 0;
        switch (map_file(path, tablebase_size, view, error)) {
        case MapResult::Mapped: break;
        case MapResult::NotOpened:
        case MapResult::NotRegular: return nullptr;
        case MapResult::SizeRejected:
            // Mapped once per table, so this is said once and the table stays unused.
            std::cerr << "Corrupt tablebase file " << path << std::endl;
            table.broken.store(true);
            return nullptr;
        case MapResult::MappingFailed:
        case MapResult::ViewFailed:
            // Mostly memory or address space running out: the engine plays on without it.
            sync_println("info string Tablebase file " + path +
                         " could not be mapped into memory (system error " + std::to_string(error) +
                         "); it is not used");
            table.broken.store(true);
            return nullptr;
        }

        // The accepted sizes are 16, 80, 144 and so on, so four bytes can be compared without
        // reading past the view.
        const std::uint8_t* magic = table.kind == WdlTable ? WdlMagic : DtzMagic;
        if (std::memcmp(view.data, magic, 4) != 0) {
            std::cerr << "Corrupted table in file " << path << std::endl;
            // The table has not taken over the view yet, so it has to be released here. With base
            // still null, ensure_mapped returns null for this table without the broken flag.
            unmap_file(view);
            return nullptr;
        }
        table.base       = view.data;
        table.mappedSize = view.size;
        table.mapping    = view.mapping;
        table.path       = path;
        return view.data + 4;
    }

    std::string path;

private:
    std::ifstream probe;
};

// Rebuilds the view from the table's fields to release it, then clears them, so that ensure_mapped
// returns null and the destructor does not release the same view again.
void unmap(TablebaseTable& table) {
    FileView view{table.base, table.mappedSize, table.mapping};
    unmap_file(view);
    table.base       = nullptr;
    table.mappedSize = 0;
    table.mapping    = nullptr;
    table.valueMap   = nullptr;
}

// Linear probing that keeps entries ordered by home bucket. With homes 5 and 6 in buckets 5 and 6,
// a new key of home 5 takes bucket 6 and the displaced entry moves on to bucket 7. An equal key is
// overwritten, which happens when both sides have the same material and key equals key2.
void insert(Key key, TablebaseTable* wdl, TablebaseTable* dtz) {
    TableEntry placing{key, wdl, dtz};
    int home = int(key & (HomeBuckets - 1));
    for (int bucket = home;; ++bucket) {
        TableEntry& entry = registry.entries[bucket];
        if (entry.key == placing.key || !entry.wdl) {
            entry = placing;
            return;
        }
        int occupantHome = int(entry.key & (HomeBuckets - 1));
        if (occupantHome > home) {
            std::swap(entry, placing);
            home = occupantHome;
        }
        // Going further would fill the entry that lookup needs empty, so running out of buckets
        // ends the program.
        if (bucket + 1 == HomeBuckets) {
            std::cerr << "TB hash table size too low!" << std::endl;
            exit_process(1);
        }
    }
}

Key material_key(const std::string& code, Color strongSide) {
    PositionState state;
    Position position;
    position.set_from_endgame_code(code, strongSide, &state);
    return position.material_key();
}

constexpr char PieceTypeLetters[] = " PNBRQK";

// Registers a signature given as piece types, both kings included.
void add_signature(const std::vector<PieceType>& pieces) {
    std::string code;
    int kings = 0;
    for (PieceType pt : pieces) {
        if (pt == King && kings++ == 1) code += 'v';
        code += PieceTypeLetters[pt];
    }

    // The WDL file alone decides whether a signature is registered. The DTZ table is added beside
    // it unchecked, and its file is looked for when ensure_mapped first needs it.
    TBFile file(code + Extensions[WdlTable]);
    if (!file.found()) return;

    registry.maxTablePieces = std::max(registry.maxTablePieces, int(pieces.size()));

    TablebaseTable& wdl = registry.wdlTables.emplace_back();
    TablebaseTable& dtz = registry.dtzTables.emplace_back();

    Color color = Black;
    for (PieceType pt : pieces) {
        // Starting from Black, the first king switches to White and the second back to Black, so
        // the first-named side is counted as White.
        if (pt == King) color = opposite(color);
        wdl.material[make_piece(color, pt)] += 1;
    }
    wdl.kind       = WdlTable;
    wdl.code       = code;
    wdl.key        = material_key(code, White);
    wdl.key2       = material_key(code, Black);
    wdl.pieceCount = int(pieces.size());
    int whitePawns = wdl.material[WhitePawn], blackPawns = wdl.material[BlackPawn];
    wdl.hasPawns = whitePawns + blackPawns > 0;
    for (PieceType pt = Pawn; pt <= Queen; ++pt)
        if (wdl.material[make_piece(White, pt)] == 1 || wdl.material[make_piece(Black, pt)] == 1)
            wdl.hasUniquePieces = true;
    // The side with fewer pawns leads, provided it has one, and White leads on a tie. KPPvKP has 2
    // against 1, so Black leads and pawnCount becomes {1, 2}; KPvK gives {1, 0}.
    bool blackLeads  = blackPawns > 0 && (whitePawns == 0 || whitePawns > blackPawns);
    wdl.pawnCount[0] = std::uint8_t(blackLeads ? blackPawns : whitePawns);
    wdl.pawnCount[1] = std::uint8_t(blackLeads ? whitePawns : blackPawns);

    dtz.kind            = DtzTable;
    dtz.code            = code;
    dtz.key             = wdl.key;
    dtz.key2            = wdl.key2;
    dtz.pieceCount      = wdl.pieceCount;
    dtz.hasPawns        = wdl.hasPawns;
    dtz.hasUniquePieces = wdl.hasUniquePieces;
    dtz.pawnCount[0]    = wdl.pawnCount[0];
    dtz.pawnCount[1]    = wdl.pawnCount[1];
    std::memcpy(dtz.material, wdl.material, sizeof(wdl.material));

    insert(wdl.key, &wdl, &dtz);
    insert(wdl.key2, &wdl, &dtz);
}

// Every signature of three to seven pieces, in the order the registry is built.
void register_all() {
    using V = std::vector<PieceType>;
    // Within a side the piece types never rise from left to right, and of two mirrored signatures
    // only one is tried: KRvKP but not KPvKR. The second key of each table covers the mirrored
    // one.
    for (PieceType p1 = Pawn; p1 <= Queen; ++p1) {
        add_signature(V{King, p1, King});
        for (PieceType p2 = Pawn; p2 <= p1; ++p2) {
            add_signature(V{King, p1, p2, King});
            add_signature(V{King, p1, King, p2});
            for (PieceType p3 = Pawn; p3 <= Queen; ++p3) add_signature(V{King, p1, p2, King, p3});
            for (PieceType p3 = Pawn; p3 <= p2; ++p3) {
                add_signature(V{King, p1, p2, p3, King});
                for (PieceType p4 = Pawn; p4 <= p3; ++p4) {
                    add_signature(V{King, p1, p2, p3, p4, King});
                    for (PieceType p5 = Pawn; p5 <= p4; ++p5)
                        add_signature(V{King, p1, p2, p3, p4, p5, King});
                    for (PieceType p5 = Pawn; p5 <= Queen; ++p5)
                        add_signature(V{King, p1, p2, p3, p4, King, p5});
                }
                for (PieceType p4 = Pawn; p4 <= Queen; ++p4) {
                    add_signature(V{King, p1, p2, p3, King, p4});
                    for (PieceType p5 = Pawn; p5 <= p4; ++p5)
                        add_signature(V{King, p1, p2, p3, King, p4, p5});
                }
            }
            // With two pieces on each side, the second side may not outrank the first. If p3
            // equals p1, p4 stops at p2: KQRvKQR is tried but KQRvKQQ is not, as KQQvKQR covers
            // it.
            for (PieceType p3 = Pawn; p3 <= p1; ++p3)
                for (PieceType p4 = Pawn; p4 <= (p3 == p1 ? p2 : p3); ++p4)
                    add_signature(V{King, p1, p2, King, p3, p4});
        }
    }
}

} // namespace

TablebaseTable::~TablebaseTable() { unmap(*this); }

// Destroying the old tables unmaps their files, so pointers obtained from lookup or ensure_mapped
// end here. No lock is taken, so no probe may be running.
void init(const std::string& paths) {
    for (TableEntry& entry : registry.entries) entry = TableEntry{};
    registry.wdlTables.clear();
    registry.dtzTables.clear();
    registry.maxTablePieces = 0;
    // Has to be set before register_all, because TBFile reads the directories from here.
    registry.paths          = paths;

    if (paths.empty() || paths == "<empty>") return;

    init_index_tables();
    register_all();
    sync_println("info string Found " + std::to_string(registry.wdlTables.size()) + " tablebases");
}

int max_table_pieces() { return registry.maxTablePieces; }

int table_count() { return int(registry.wdlTables.size()); }

// Scans from the home bucket to the first empty one. Entries are never removed singly, so an empty
// bucket proves that the key is absent. Emptiness is judged by the wdl pointer, not by the key.
const TableEntry* lookup(Key materialKey) {
    for (int bucket = int(materialKey & (HomeBuckets - 1));; ++bucket) {
        const TableEntry& entry = registry.entries[bucket];
        if (!entry.wdl) return nullptr;
        if (entry.key == materialKey) return &entry;
    }
}

void report_corrupted(TablebaseTable& table, const std::string& reason) {
    if (!table.broken.exchange(true))
        std::cerr << "Corrupted table in file " << table.path << " (" << reason << ")" << std::endl;
}

const std::uint8_t* ensure_mapped(TablebaseTable& table) {
    // The acquire load pairs with the release store below: a thread that sees ready set also sees
    // the finished table and needs no lock.
    if (!table.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(mappingMutex[table.kind]);
        if (!table.ready.load(std::memory_order_relaxed)) {
            TBFile file(table.code + Extensions[table.kind]);
            const std::uint8_t* p = file.found() ? file.map(table) : nullptr;
            std::string reason;
            if (p && !parse_tables(table, p, reason)) {
                report_corrupted(table, reason);
                unmap(table);
            }
            // Set after a failure too, so a missing or damaged file is not tried again until init
            // rebuilds the registry.
            table.ready.store(true, std::memory_order_release);
        }
    }
    // broken is read on every call, because damage may be reported after mapping. When no file was
    // found, base is null and so is the result.
    return table.broken.load(std::memory_order_relaxed) ? nullptr : table.base;
}

} // namespace Corvane::Syzygy
