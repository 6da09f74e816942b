/*
 * Keeps the engine's settings in one case-insensitive map and carries out the UCI traffic on them.
 * init_options has to run before other code attaches handlers, because it empties the map and
 * drops the handlers with it. A setoption line goes through set_option, which looks the name up,
 * asks rejection for a reason to refuse and otherwise calls assign to store the text and run the
 * handler. Values are held as text and parsed when a number is asked for. option_listing walks the
 * same map in creation order and prints the defaults, not the current values.
 */
#include "uci/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/debug_log.h"
#include "platform/sync_output.h"

namespace Corvane {

namespace {

#ifdef __EMSCRIPTEN__
// In the browser every thread is a worker with an 8 MB stack and its own tables (some 30 MB
// in all) in a memory of at most 2 GB: more than 64 threads abort the module, and 32 leave
// room for a large Hash.
constexpr int MaxThreads = 32;
#else
constexpr int MaxThreads = 512;
#endif

// Constructed on the first call. std::map does not move its nodes, so the references handed out by
// option and add_option hold until init_options clears the table.
OptionTable& table() {
    static OptionTable t;
    return t;
}

// Every insertion takes the next number; the listing prints in this order.
std::size_t insertionCounter = 0;

// std::tolower is undefined for negative values other than EOF, and a plain char may be negative
// for bytes above 127, hence the cast.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// The whole text must be a finite number: "abc", "12abc", "nan" and values beyond
// the double range (which the range check could not reject) do not count.
bool parse_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v  = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end two characters in
    // and fails, while "1e2" is read whole as 100. Overflow gives infinity, which isfinite
    // refuses. On failure out keeps its old value, which is how as_number comes to return 0.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Writes six decimals, so a default of 24 is stored as "24.000000".
std::string format_spin(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

} // namespace

// The map treats two names as one key when neither sorts before the other, so "hash" and "Hash"
// find the same entry.
bool NameOrder::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

EngineOption EngineOption::check(bool value) {
    EngineOption o;
    o.kind        = "check";
    o.defaultText = o.currentText = value ? "true" : "false";
    return o;
}

EngineOption EngineOption::spin(double value, int min, int max) {
    EngineOption o;
    o.kind        = "spin";
    o.defaultText = o.currentText = format_spin(value);
    o.min                         = min;
    o.max                         = max;
    return o;
}

// defaultText keeps the entire list, default word first: the listing prints it as it stands after
// "default", and rejection takes the choices from it.
EngineOption EngineOption::combo(const std::string& list, const std::string& chosen) {
    EngineOption o;
    o.kind        = "combo";
    o.defaultText = list;
    o.currentText = chosen;
    return o;
}

EngineOption EngineOption::string(const std::string& value) {
    EngineOption o;
    o.kind        = "string";
    o.defaultText = o.currentText = value;
    return o;
}

EngineOption EngineOption::button() { return EngineOption(); }

double EngineOption::as_number() const {
    if (kind != "spin") return currentText == "true" ? 1 : 0;
    double v = 0;
    parse_number(currentText, v);
    return v;
}

bool EngineOption::equals(const std::string& text) const {
    NameOrder less;
    return !less(currentText, text) && !less(text, currentText);
}

std::string EngineOption::rejection(const std::string& value) const {
    // A button takes any value, even none; the other kinds refuse an empty one before their own
    // rule is tried.
    if (kind != "button" && value.empty()) return "needs a value";
    // The match is exact because as_number compares with "true" exactly: a stored "True" would
    // read as 0.
    if (kind == "check" && value != "true" && value != "false")
        return "needs true or false, not " + value;
    if (kind == "spin") {
        double v = 0;
        if (!parse_number(value, v)) return "needs a number, not " + value;
        // The limits are inclusive and apply to the number before truncation: with 1 to 500, "2.7"
        // passes and as_int later gives 2, while "500.5" is refused.
        if (v < min || v > max)
            return "needs a number from " + std::to_string(min) + " to " + std::to_string(max) +
                   ", not " + value;
    }
    if (kind == "combo") {
        NameOrder less;
        auto same = [&](const std::string& word) {
            return !less(word, value) && !less(value, word);
        };
        // The first word is the default, the rest the choices between the "var"s.
        std::istringstream words(defaultText);
        // For "Both var Off var White var Black var Both" choices becomes " Off White Black Both".
        // The leading default is left out because the list names it again after a "var".
        std::string word, choices;
        bool found = false;
        for (bool first = true; words >> word; first = false) {
            found = found || same(word);
            if (!first && word != "var") choices += " " + word;
        }
        // The loop compares value with the separators as well, so "var" would count as found and
        // needs its own refusal.
        if (!found || same("var")) return "needs one of" + choices + ", not " + value;
    }
    return "";
}

bool EngineOption::assign(const std::string& value) {
    if (!rejection(value).empty()) return false;
    // The text is stored before the handler runs, so the handler reads the new value and can still
    // replace it through set_text. A button has nothing to store and just runs its handler.
    if (kind != "button") currentText = value;
    if (handler) handler(*this);
    return true;
}

EngineOption& add_option(const std::string& name, EngineOption o) {
    // Adding a name that exists overwrites the whole entry, handler included, and moves it to the
    // end of the listing.
    o.order              = insertionCounter++;
    return table()[name] = std::move(o);
}

void init_options() {
    table().clear();
    insertionCounter = 0;

    using O = EngineOption;
    // The handler gets a const reference, so it looks the option up again to change it. set_text
    // does not run the handler, so a log that cannot be started does not cause a second attempt.
    add_option("Debug Log File", O::string(NoDebugLog)).set_handler([](const EngineOption& o) {
        if (!start_debug_log(o.as_text())) option("Debug Log File").set_text(NoDebugLog);
    });
    add_option("Contempt", O::spin(24, -100, 100));
    add_option("Analysis Contempt", O::combo("Both var Off var White var Black var Both", "Both"));
    // Threads, Hash, Clear Hash, SyzygyPath, Use NNUE and EvalFile get their handlers at
    // start-up (thread_setup.cpp, file_options.cpp), which hand the values down.
    add_option("Threads", O::spin(1, 1, MaxThreads));
    add_option("Hash", O::spin(16, 1, 33554432));
    add_option("Clear Hash", O::button());
    add_option("Ponder", O::check(false));
    add_option("MultiPV", O::spin(1, 1, 500));
    add_option("Skill Level", O::spin(20, 0, 20));
    add_option("Move Overhead", O::spin(10, 0, 5000));
    add_option("Slow Mover", O::spin(100, 10, 1000));
    add_option("nodestime", O::spin(0, 0, 10000));
    add_option("UCI_Chess960", O::check(false));
    add_option("UCI_AnalyseMode", O::check(false));
    add_option("UCI_LimitStrength", O::check(false));
    add_option("UCI_Elo", O::spin(1350, 1350, 2850));
    add_option("UCI_ShowWDL", O::check(false));
    add_option("SyzygyPath", O::string("<empty>"));
    add_option("SyzygyProbeDepth", O::spin(1, 1, 100));
    add_option("Syzygy50MoveRule", O::check(true));
    add_option("SyzygyProbeLimit", O::spin(7, 0, 7));
    add_option("Use NNUE", O::check(true));
    add_option("EvalFile", O::string("nn-62ef826d1a6d.nnue"));
}

EngineOption& option(const std::string& name) {
    auto it = table().find(name);
    // The inserted button takes an order number too, so a misspelt name would show up in the
    // listing.
    return it != table().end() ? it->second : add_option(name, EngineOption());
}

bool has_option(const std::string& name) { return table().count(name) > 0; }

void set_option(std::istream& args) {
    std::string token, name, value;
    // Splitting on whitespace and joining with one blank turns "Clear   Hash" into "Clear Hash".
    // The first word equal to "value" ends the name; later ones belong to the value.
    args >> token; // normally "name"; not checked

    while (args >> token && token != "value") name += (name.empty() ? "" : " ") + token;
    while (args >> token) value += (value.empty() ? "" : " ") + token;

    auto it = table().find(name);
    if (it == table().end()) {
        sync_println("info string No such option: " + name);
        return;
    }
    // The setting a GUI sends for an emptied field: logging off.
    if (it->first == "Debug Log File" && value.empty()) value = NoDebugLog;
    // Asked for here because assign reports only false, not the reason. The message uses
    // it->first, the table's own spelling, whatever case was sent.
    const std::string problem = it->second.rejection(value);
    if (!problem.empty()) {
        sync_println("info string Option " + it->first + " " + problem);
        return;
    }
    it->second.assign(value);
}

std::string option_listing() {
    // The map is sorted by name, so its entries are gathered as pointers and sorted again by order
    // number.
    std::vector<std::pair<const std::string*, const EngineOption*>> byOrder;
    for (const auto& [name, o] : table()) byOrder.emplace_back(&name, &o);
    std::sort(byOrder.begin(), byOrder.end(), [](const auto& a, const auto& b) {
        return a.second->order_number() < b.second->order_number();
    });

    std::string out;
    for (const auto& [name, o] : byOrder) {
        out += "\noption name " + *name + " type " + o->kind_name();
        if (o->kind_name() == "spin") {
            // UCI spins are integers, so the stored "24.000000" is sent as 24.
            double d = 0;
            parse_number(o->default_text(), d);
            out += " default " + std::to_string(int(d)) + " min " + std::to_string(o->min_value()) +
                   " max " + std::to_string(o->max_value());
        } else if (o->kind_name() != "button")
            out += " default " + o->default_text();
    }
    return out;
}

} // namespace Corvane
