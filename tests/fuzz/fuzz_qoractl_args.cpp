// qoractl's option parser: words separated by NUL bytes, against a command with value
// options and flags.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/qoractl/Command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process: --count and --adapter take values, --all is a bare flag.
    static const qoractl::Command cmd = [] {
        qoractl::Command c;
        c.name = "fuzz";
        c.forms = {"[--count N] [--adapter NAME] [--json] [--all]"};
        c.options = {{"--count", "N", "", ""}, {"--adapter", "NAME", "", ""}, {"--all", "", "", ""}};
        c.json = true;
        return c;
    }();
    const auto words = qora::fuzz::splitWords(data, size);
    try {
        const qoractl::Args args = qoractl::parseArgs(cmd, words);
        // Each positional and each option comes from at least one word, so their total can never
        // exceed the word count.
        if (args.positional.size() + args.options.size() > words.size()) std::abort();
        args.has("--json");
        args.get("--count", "1");
    } catch (const qoractl::UsageError& e) {
        // A refusal must always say why.
        if (e.message.empty()) std::abort();
    }
    return 0;
}
