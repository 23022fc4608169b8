#pragma once
// Traces of failures the program handles on its own (a fallback taken, an exception kept
// from a C caller). Each library names its category; a line goes to stderr only when
// QORA_LOG names that category (a list separated by commas or spaces, or "all"):
//
//     QORA_LOG=sim,qorapkt qoractl capture lab
//
// Nothing is shown by default: these are the traces a user turns on to see why a value
// stayed empty or a call failed.

#include <string>
#include <string_view>

namespace qora {

class LogCategory {
public:
    constexpr explicit LogCategory(const char* name) : m_name(name) {}

    const char* name() const { return m_name; }
    // QORA_LOG names this category (read at each call: tests and tools change it).
    bool enabled() const noexcept;
    // "qora.<name>: <message>" on stderr, when enabled.
    void write(std::string_view message) const noexcept;
    // Inside a catch block: "<what>: <the exception's text>", when enabled.
    void caught(std::string_view what) const noexcept;

private:
    const char* m_name;
};

// The text of the exception being handled ("unknown exception" for one that is no
// std::exception); only inside a catch block.
std::string currentExceptionText();

}  // namespace qora
