#pragma once
// The run functions of qoractl's own commands, one cmd_*.cpp each; CommandTable.cpp names them
// in its entries.

#include <iosfwd>

#include "tools/qoractl/Command.h"

namespace qoractl::cmd {

#define QORACTL_COMMAND(fn) int fn(const Args& args, std::ostream& out, std::ostream& err)
QORACTL_COMMAND(cable);
QORACTL_COMMAND(completion);
QORACTL_COMMAND(details);
QORACTL_COMMAND(diag);
QORACTL_COMMAND(info);
QORACTL_COMMAND(inventory);
QORACTL_COMMAND(list);
QORACTL_COMMAND(machine);
QORACTL_COMMAND(metrics);
QORACTL_COMMAND(nettest);
QORACTL_COMMAND(params);
QORACTL_COMMAND(phyid);
QORACTL_COMMAND(query);
QORACTL_COMMAND(removeAdapter);
QORACTL_COMMAND(sendMessage);
QORACTL_COMMAND(stats);
QORACTL_COMMAND(vlan);
QORACTL_COMMAND(wake);
QORACTL_COMMAND(watchAddresses);
#undef QORACTL_COMMAND

}  // namespace qoractl::cmd
