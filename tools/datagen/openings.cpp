/*
 * Turns a text file of FEN or EPD lines into full six-field FENs. Each line is split at white
 * space, rebuilt from its first four fields plus two counters, and kept only if fen_problem finds
 * nothing to object to.
 */
#include "datagen/openings.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "board/position.h"

namespace Corvane::Datagen {

namespace {

bool is_number(const std::string& s) {
    if (s.empty()) return false;
    // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

bool read_openings(const std::string& path, std::vector<std::string>& fens, int& rejected,
                   std::string& error) {
    std::ifstream in(path);
    if (!in) return error = "cannot open " + path, false;
    rejected = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string field[6];
        int n = 0;
        while (n < 6 && words >> field[n]) ++n;
        // Blank lines and # comments are not counted as rejected.
        if (n == 0 || field[0][0] == '#') continue;
        if (n < 4) {
            ++rejected;
            continue;
        }
        // The counters are kept only as a pair of numbers: "0 12" stays, while the EPD operation
        // "bm e4;" or a lone fifth field gives "0 1".
        std::string fen = field[0] + " " + field[1] + " " + field[2] + " " + field[3];
        fen += n == 6 && is_number(field[4]) && is_number(field[5])
                   ? " " + field[4] + " " + field[5]
                   : std::string(" 0 1");
        if (fen_problem(fen).empty())
            fens.push_back(fen);
        else
            ++rejected;
    }
    if (fens.empty()) return error = path + " holds no usable position", false;
    return true;
}

} // namespace Corvane::Datagen
