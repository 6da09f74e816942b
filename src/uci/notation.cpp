/*
 * Converts internal values to UCI score and win/draw/loss text.
 */
#include "uci/notation.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

std::string value_to_text(Value v) {
    // 208 internal units make 100 centipawns, and the division truncates towards zero.
    if (std::abs(v) < MateThreshold) return "cp " + std::to_string(v * 100 / 208);
    // Plies become full moves: MateValue - 3 gives (3 + 1) / 2 = 2, and -MateValue + 4 gives -2.
    int moves = v > 0 ? (MateValue - v + 1) / 2 : (-MateValue - v) / 2;
    return "mate " + std::to_string(moves);
}

int win_rate(Value v, int ply) {
    double m = std::min(240, ply) / 64.0;
    double a = ((-8.24404295 * m + 64.23892342) * m - 95.73056462) * m + 153.86478679;
    double b = ((-3.37154371 * m + 28.44489198) * m - 56.67657741) * m + 72.05858751;
    double x = std::clamp(double(v * 100) / 208.0, -1000.0, 1000.0);
    return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string wdl_text(Value v, int ply) {
    int w = win_rate(v, ply), l = win_rate(-v, ply);
    // The draw share is the remainder, so the three numbers add up to 1000.
    return " wdl " + std::to_string(w) + " " + std::to_string(1000 - w - l) + " " +
           std::to_string(l);
}

} // namespace Corvane
