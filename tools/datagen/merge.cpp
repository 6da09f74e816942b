/*
 * Merges training files into one in a single pass over the inputs. Keys of the excluded set are
 * loaded into held first; then the inputs are read chunk by chunk, each record is tested against
 * held and then seen, and the survivors are written in input order. Because seen lives across all
 * inputs, the first copy met is the one kept. Bad usage returns 2 and a failure returns 1; a
 * failure after the output has been opened also deletes it.
 */
#include "datagen/merge.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "trainer/position_keys.h"
#include "trainer/training_files.h"

namespace Corvane::Datagen {

namespace {

using Trainer::PackedPosition;

// Prints its own error, so a caller only has to return 1. Notes can come with a successful open
// and go to stderr without stopping the merge.
bool open_input(const std::string& path, Trainer::TrainingFiles& files) {
    std::string error;
    if (!files.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (const std::string& note : files.notes()) std::fprintf(stderr, "%s\n", note.c_str());
    return true;
}

} // namespace

int merge_command(const std::vector<std::string>& args) {
    std::string out, exclude;
    std::vector<std::string> lists;
    bool dedup = true;
    // The first argument that is not an option is the output and later ones are inputs, wherever
    // the options stand: "all.bin a.bin --exclude val.bin b.bin" writes all.bin from a.bin and
    // b.bin. A repeated --exclude replaces the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--keep-duplicates")
            dedup = false;
        else if (args[i] == "--exclude" && i + 1 < args.size())
            exclude = args[++i];
        else if (out.empty())
            out = args[i];
        else
            lists.push_back(args[i]);
    }
    if (out.empty() || lists.empty()) {
        std::fprintf(stderr, "usage: corvane_datagen merge <out> <data>... [--keep-duplicates] "
                             "[--exclude <data>]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();

    // Every input is checked before the output is touched.
    std::vector<std::string> paths;
    std::string error;
    // The order of the lists matters: it sets the order of the output and decides which copy of a
    // repeated position survives.
    for (const std::string& list : lists)
        if (!Trainer::expand_training_paths(list, paths, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    // The excluded positions are read before the output is cut to its header: it may be
    // none of them either.
    std::vector<std::string> excludePaths;
    if (!exclude.empty() && !Trainer::expand_training_paths(exclude, excludePaths, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> read = paths;
    read.insert(read.end(), excludePaths.begin(), excludePaths.end());
    if (!Trainer::same_file(read, {out}).empty()) {
        std::fprintf(stderr, "%s is also an input; the merge would overwrite it\n", out.c_str());
        return 1;
    }
    // All inputs stay open from here to the end. Opening them up front finds a bad one early and
    // gives total, which seen needs before the first record is read.
    std::vector<std::unique_ptr<Trainer::TrainingFiles>> inputs;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        inputs.push_back(std::make_unique<Trainer::TrainingFiles>(std::size_t(1) << 16));
        if (!open_input(path, *inputs.back())) return 1;
        total += inputs.back()->size();
    }

    // Keys of the positions to leave out: the validation set's, then each one kept.
    Trainer::PositionKeySet held, seen(dedup ? total : 0);
    if (!exclude.empty()) {
        Trainer::TrainingFiles files(std::size_t(1) << 16);
        std::vector<PackedPosition> chunk;
        if (!open_input(exclude, files)) return 1;
        for (std::size_t c = 0; c < files.chunk_count(); ++c) {
            chunk.clear();
            if (!files.read_chunk(c, chunk)) {
                std::fprintf(stderr, "cannot read %s\n", exclude.c_str());
                return 1;
            }
            // These records are keyed without being decoded, by the same function as the inputs,
            // so that the keys can be compared.
            for (const PackedPosition& r : chunk) held.insert(Trainer::position_key(r));
        }
    }

    // A failed open or header write is not reported here: it leaves the stream in a failed state,
    // which skips the merge loop and is caught by the flush after it.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    const char header[Trainer::HeaderSize] = {'C', 'V', 'T', 'D', 1, 0, 0, 0};
    file.write(header, sizeof header);
    // For failures once the output exists: closes and removes it, so that no partial merge is left
    // to be taken for a full one.
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        file.close();
        std::remove(out.c_str());
        return 1;
    };
    std::uint64_t kept = 0, duplicates = 0, excluded = 0, undecoded = 0;
    std::vector<PackedPosition> chunk, keep;
    // The stream is tested once per input, so after a write error the current input is still read
    // to its end before the loop stops.
    for (std::size_t k = 0; k < inputs.size() && file; ++k) {
        const Trainer::TrainingFiles& in = *inputs[k];
        std::uint64_t partDuplicates = 0, partExcluded = 0, partUndecoded = 0;
        for (std::size_t c = 0; c < in.chunk_count(); ++c) {
            chunk.clear();
            keep.clear();
            if (!in.read_chunk(c, chunk)) return fail("cannot read " + paths[k]);
            for (const PackedPosition& r : chunk) {
                const std::uint64_t key = Trainer::position_key(r);
                Trainer::TrainingPosition pos;
                // Each record lands in exactly one branch, and the order matters. An excluded
                // position never reaches seen: three copies of it count as three excluded and no
                // duplicates, while three copies of any other position give one kept and two
                // duplicates. The decoded pos itself is not used.
                if (!Trainer::unpack(r, pos))
                    ++partUndecoded;
                else if (held.size() && held.contains(key))
                    ++partExcluded;
                else if (dedup && !seen.insert(key))
                    ++partDuplicates;
                else
                    keep.push_back(r);
            }
            file.write(reinterpret_cast<const char*>(keep.data()),
                       std::streamsize(keep.size() * Trainer::RecordSize));
            kept += keep.size();
        }
        std::fprintf(stderr, "%s: %llu records, %llu duplicates, %llu in the excluded set",
                     paths[k].c_str(), (unsigned long long)in.size(),
                     (unsigned long long)partDuplicates, (unsigned long long)partExcluded);
        if (partUndecoded)
            std::fprintf(stderr, ", %llu that do not decode", (unsigned long long)partUndecoded);
        std::fprintf(stderr, "\n");
        duplicates += partDuplicates;
        excluded += partExcluded;
        undecoded += partUndecoded;
    }
    // Buffered bytes may reach the disk only now, so the flush has to succeed before the merge is
    // reported as done.
    if (!file.flush()) return fail("cannot write " + out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr,
                 "%llu positions in %s from %llu records of %zu files: %llu duplicates and %llu "
                 "excluded positions dropped; %.1f s, %.0f MB of position keys\n",
                 (unsigned long long)kept, out.c_str(), (unsigned long long)total, paths.size(),
                 (unsigned long long)duplicates, (unsigned long long)excluded, seconds,
                 double(seen.bytes() + held.bytes()) / 1e6);
    if (undecoded)
        std::fprintf(stderr, "skipped %llu records that do not decode as positions\n",
                     (unsigned long long)undecoded);
    return 0;
}

} // namespace Corvane::Datagen
