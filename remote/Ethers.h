#pragma once
// Host names for Magic Packet targets, from a file in the format of ethers(5):
// "<mac> <name>" per line, the MAC as six hex bytes separated by ':' (or '-'), '#' comments.

#include <optional>
#include <string>

#include "remote/WakeUpFrames.h"

namespace qora::remote {

// The MAC of name (compared without regard to case) in the file's text; nullopt when absent.
std::optional<wake::Mac> lookupEthers(const std::string& text, const std::string& name);

// The machine's ethers file: "ethers" in its state folder.
std::string ethersPath();

}  // namespace qora::remote
