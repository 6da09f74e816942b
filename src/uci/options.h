// The engine's UCI options: one process-wide table that only the protocol layer reads by
// name. Handlers hand a new value to the subsystem it rebuilds; a search takes the rest
// as a SearchOptions value when it starts.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <string>

namespace Corvane {

class EngineOption;

// Runs after a value has been accepted; attached with set_handler.
using OptionHandler = std::function<void(const EngineOption&)>;

// Case-insensitive lexicographic order; a prefix sorts first.
struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

class EngineOption {
public:
    // An empty button: what looking up an unknown name creates.
    EngineOption() : kind("button") {}

    static EngineOption check(bool value);
    static EngineOption spin(double value, int min, int max);
    // list holds every choice separated by the word "var"; chosen is the current one.
    static EngineOption combo(const std::string& list, const std::string& chosen);
    static EngineOption string(const std::string& value);
    static EngineOption button();

    // A spin's value as a number; for other kinds 1 when the text is "true", else 0.
    double as_number() const;
    int as_int() const { return int(as_number()); }
    std::string as_text() const { return currentText; }
    // Equality under NameOrder, e.g. a combo sent as "white" equals "White".
    bool equals(const std::string& text) const;

    // Why the text cannot be assigned ("needs a number, not abc"), or empty if it can.
    std::string rejection(const std::string& value) const;
    // The "setoption" path: validates the text, stores it and runs the handler.
    // Returns false (and changes nothing) when the value is rejected.
    bool assign(const std::string& value);

    void set_handler(OptionHandler fn) { handler = std::move(fn); }
    // For a handler that could not apply the value: the text of what is in force,
    // stored without running the handler again.
    void set_text(const std::string& text) { currentText = text; }

    const std::string& kind_name() const { return kind; }
    const std::string& default_text() const { return defaultText; }
    int min_value() const { return min; }
    int max_value() const { return max; }
    std::size_t order_number() const { return order; }

private:
    friend EngineOption& add_option(const std::string& name, EngineOption o);

    std::string defaultText;
    std::string currentText;
    std::string kind;
    int min = 0, max = 0;
    std::size_t order = 0;
    OptionHandler handler;
};

using OptionTable = std::map<std::string, EngineOption, NameOrder>;

// Builds the table afresh with every option at its default, in listing order.
void init_options();

// Adds (or replaces) an option under the next order number, so the listing follows
// creation order.
EngineOption& add_option(const std::string& name, EngineOption o);

// Case-insensitive lookup. An unknown name is inserted as an empty button, so only
// look up names that exist.
EngineOption& option(const std::string& name);

// Whether the table has an option of that name (case-insensitive), without inserting.
bool has_option(const std::string& name);

// Executes the arguments of "setoption" (everything after the command word).
void set_option(std::istream& args);

// The option part of the "uci" reply: each option begins with a newline and the
// last one has none after it.
std::string option_listing();

} // namespace Corvane
