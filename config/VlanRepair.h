#pragma once
// The VLAN commands' journal, and the repair of what an interrupted command left.
//
// Before a VLAN command writes anything it records, in the machine's registry, what it is
// about to do: each VLAN it adds, removes or changes, and the virtual adapter it installs as
// soon as that has an instance GUID. The journal is cleared when the command ends. A journal
// found at the next open (the command was killed, or the machine stopped) names exactly what
// is to be finished or taken back; nothing else is touched, whoever made it. The journal is
// written and read under the machine's configuration lock only, so a journal whose lock
// nobody holds belongs to a command that is gone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qora {

struct VlanJournalStep {
    enum Kind { Add, Remove, Change };
    Kind kind = Add;
    std::uint32_t id = 0;  // add and remove: the VLAN; change: its new values
    std::string name;
    std::uint32_t oldId = 0;  // change: the values it had
    std::string oldName;
    std::string guid;  // the virtual adapter ("" for an add not yet installed)
};

struct VlanJournalRecord {
    std::string adapter;  // the physical adapter's service name
    std::vector<VlanJournalStep> steps;
};

// The journal as stored, and back; nullopt when there is none or it cannot be read.
std::optional<VlanJournalRecord> ReadVlanJournal();
bool WriteVlanJournal(const VlanJournalRecord& record);
void ClearVlanJournal();

// A command's journal for as long as the command runs: written when made (when it has steps),
// cleared when it goes.
class VlanJournal {
public:
    explicit VlanJournal(VlanJournalRecord record);
    ~VlanJournal();
    VlanJournal(const VlanJournal&) = delete;
    VlanJournal& operator=(const VlanJournal&) = delete;
    // The add of VLAN `id` is installing virtual adapter `guid`: recorded before it is applied.
    void installing(std::uint32_t id, const std::string& guid);

private:
    VlanJournalRecord m_record;
    bool m_written = false;
};

// Finishes or takes back what the journal names, under the configuration lock, then clears
// it. One line per repair, in words for the user; empty when there was no journal or the
// lock could not be had (nothing is touched then).
std::vector<std::string> RepairVlanState();

// The repairs as one message: the heading and a line each.
std::string RepairReport(const std::vector<std::string>& repairs);

}  // namespace qora
