// The network loader on damaged copies of a valid network file, then evaluation with
// whatever the loader accepted. Input: damage operations (file_damage.h) over the regions
// of the file: header, each layer's hash, biases and weights.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/evaluate.h"
#include "file_damage.h"
#include "nnue/architecture.h"
#include "nnue/network.h"
#include "nnue/network_fixture.h"
#include "nnue/network_score.h"
#include "uci/startup.h"

using namespace Corvane;
using namespace Corvane::Eval::NNUE;

namespace {

// Reads a string in place: the file is 21 MB and copied once per input already.
struct StringReader : std::streambuf {
    // The three pointers make the whole string the get area. Nothing refills it, so the end of the
    // string is the end of the stream, and the string must outlive the reader.
    explicit StringReader(std::string& s) { setg(s.data(), s.data(), s.data() + s.size()); }
};

std::string validFile;
std::vector<CorvaneFuzz::Region> regions;

const char* const Fens[] = {
    Position::StartFen,
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R2QK2R w KQ - 0 8",
    "4k3/pp3ppp/8/8/8/8/PP3PPP/4K3 b - - 0 30",
    "q3k3/8/8/8/8/8/8/3QK3 w - - 0 1",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    // Only the program name goes to start_up, not libFuzzer's own options.
    char* args[] = {(*argv)[0], nullptr};
    start_up(1, args);

    std::ostringstream out;
    write_network(make_fixture_network(7, FixtureKind::Small), out);
    validFile            = out.str();
    // What exceeds the fixed size is the variable part of the header. With d = 10 the first region
    // ends at 22, the four bytes after it at 26, and ft is 26.
    const std::size_t d  = validFile.size() - NetworkFileFixedSize;
    const std::size_t ft = 16 + d, stack = ft + 2 * HalfDimensions +
                                           2 * std::size_t(FeatureCount) * HalfDimensions;
    // Biases here take four bytes and weights one, against two each in the layer before. The 4
    // added first is the layer hash; the sum for output has none.
    const std::size_t hidden2 =
        stack + 4 + 4 * HiddenDimensions + InputDimensions * HiddenDimensions;
    const std::size_t output = hidden2 + 4 * HiddenDimensions + HiddenDimensions * HiddenDimensions;
    // The first eight regions join end to end and the ninth spans the file. damage() picks one by
    // a byte modulo nine, so a four-byte hash is hit about as often as megabytes of weights.
    regions                  = {{0, 12 + d},
                                {12 + d, 4},
                                {ft, 2 * HalfDimensions},
                                {ft + 2 * HalfDimensions, 2 * std::size_t(FeatureCount) * HalfDimensions},
                                {stack, 4},
                                {stack + 4, hidden2 - stack - 4},
                                {hidden2, output - hidden2},
                                {output, validFile.size() - output},
                                {0, validFile.size()}};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A new copy for each input, so damage does not add up from one run to the next.
    std::string file = validFile;
    CorvaneFuzz::InputReader in(data, size);
    CorvaneFuzz::damage(file, regions, in);

    StringReader buffer(file);
    std::istream stream(&buffer);
    if (!load_network("fuzz.nnue", stream)) return 0;

    auto td = std::make_unique<Eval::ThreadData>();
    for (const char* fen : Fens) {
        Position pos;
        PositionState st;
        pos.set_from_fen(fen, false, &st);
        // Both layer implementations promise the same integers, whatever the weights.
        Piece board[SquareCount];
        for (Square s = SqA1; s <= SqH8; ++s) board[s] = pos.piece_on(s);
        const Value scalar = network_score(board, pos.side_to_move(), Implementation::Scalar);
        // The scalar score is the yardstick for two others: the best layer code on the same board
        // array, and the overload that takes the position itself.
        if (scalar != network_score(board, pos.side_to_move(), BestImplementation) ||
            scalar != network_score(pos)) {
            std::fprintf(stderr, "network implementations disagree in %s\n", fen);
            std::abort();
        }
        for (std::uint64_t nodes : {1, 2}) {
            Value v = Eval::evaluate(pos, *td, nodes);
            // The limit itself is allowed on both sides. The abort makes libFuzzer keep the input
            // that led here.
            if (v > Eval::EvaluationLimit || v < -Eval::EvaluationLimit) {
                std::fprintf(stderr, "evaluation %d out of range in %s\n", v, fen);
                std::abort();
            }
        }
    }
    return 0;
}
