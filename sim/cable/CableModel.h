#pragma once
// The cable plugged into a simulated gigabit copper adapter, and what a measuring PHY sees
// on it: per-pair length and faults, SNR margins, error rates, insertion loss, return loss
// and near-end crosstalk over 250 frequency points, and the category's limit lines.
//
// A cable comes from the adapter's profile ("hardware": {"cable": {...}}) and may be
// replaced on a running machine by `qoractl sim ADAPTER cable=...`, which writes an
// override file into the machine's runtime folder.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace qora::sim::cable {

enum class PairStatus { Normal, Open, Short, Crossed, Mismatch };
enum class Category { Cat5, Cat5e, Cat6, Cat6a };

constexpr int kPoints = 250;
constexpr int kChannels = 4;
constexpr int kNextPairs = 6;

struct Pair {
    double length = 50.0;  // metres
    PairStatus status = PairStatus::Normal;
    double faultAt = 0.0;  // metres from the adapter (open, short, mismatch)
    int crossedWith = -1;  // channel index of the other pair of a crossed pair
    double skewNs = 0.0;   // extra propagation delay of the pair, beyond what its length gives
};

struct Cable {
    Category category = Category::Cat5e;
    bool mdix = false;
    std::array<Pair, kChannels> pairs{};
};

// A healthy cable of that category and length: pairs differ by their twist rates.
Cable healthyCable(Category category, double length);

std::string categoryName(Category c);
bool parseCategory(const std::string& text, Category& out);
std::string statusName(PairStatus s);

// Reads the profile's or an override's description on top of base; false with a message
// on anything malformed (the base is then left unchanged).
bool cableFromJson(const nlohmann::json& j, Cable& cable, std::string& error);
nlohmann::json cableToJson(const Cable& cable);

// One key of the simulation command: "cable" (e.g. "cat5e,length=37" or "reset"),
// "pairN" ("normal", "open@12", "short@30", "mismatch@20", "crossed3"), "lengthN", "skewN",
// "mdi" ("mdi"/"mdix"). Returns false with a message on a bad value. reset is set when the
// cable should go back to the profile's.
bool isCableKey(const std::string& key);
bool applyCableKey(Cable& cable, const std::string& key, const std::string& value, bool& reset, std::string& error);

// The adapter's cable on the current machine: the override file if there is one, else the
// profile's description, else a healthy 50 m Cat 5e cable.
Cable currentCable(const std::string& service);
Cable profileCable(const std::string& service);
// The same for a reader without a current machine (the packet driver): the adapter's profile
// "hardware" section and the machine's runtime folder.
std::string cableOverrideFile(const std::string& runtimeDir, const std::string& service);
Cable cableOf(const nlohmann::json& hardware, const std::string& overrideFile);
bool saveCableOverride(const std::string& service, const Cable& cable, std::string& error);
bool clearCableOverride(const std::string& service);

// Physics. Frequencies in MHz, losses in dB; return loss and crosstalk are negative dB
// (the further below zero the better), insertion loss positive.
double pointFrequency(int index);
double insertionLossLimit(Category c, double mhz);
double returnLossLimit(Category c, double mhz);
double nextLossLimit(Category c, double mhz);
double insertionLoss(const Cable& cable, int channel, double mhz);
double returnLoss(const Cable& cable, int channel, double mhz);
double nextLoss(const Cable& cable, int pairIndex, double mhz);
// The two channels of a crosstalk pair index 0-5 (AB, AC, AD, BC, BD, CD).
std::array<int, 2> nextPairChannels(int pairIndex);

// The fastest link the pairs carry, in Mbit/s: 1000 needs all four pairs sound; with an open or
// short on pair 3 or 4 a PHY falls back to 100 on pairs 1 and 2; with one on pair 1 or 2 there
// is no link (0).
int linkCapabilityMbps(const Cable& cable);
bool pairBroken(const Cable& cable, int channel);
// What a time-domain measurement finds at the far end of the pairs.
struct Attachment {
    bool plugged = true;  // the cable is in the adapter's socket
    bool partner = true;  // a powered PHY terminates the far end
};
// The PHY tells what it sees at the socket through a vendor register, which the measuring
// library reads: bit 0 a cable is plugged in, bit 1 a link partner answers.
constexpr int kPhyAttachmentRegister = 0x1C;
constexpr std::uint16_t kAttachPlugged = 0x0001, kAttachPartner = 0x0002;
// The PHY's resolved speed (bits 15-14: 2 = 1000, 1 = 100, 0 = 10 Mbit/s), valid while the link is up.
constexpr int kPhySpecificStatusRegister = 0x11;
double snrMarginDb(const Cable& cable, int channel);
constexpr double kRequiredSnrDb = 23.5;  // the SNR at which the bit error rate is 1e-10
double bitErrorRate(double worstSnrDb);
double frameLossRate(double bitErrorRate, std::uint32_t bytesPerFrame);
// Length a time-domain echo measurement reports for the channel (within a few tenths of a metre).
double measuredLength(const Cable& cable, int channel);
// Propagation delay of the channel's echo, ns per metre of the nominal velocity.
constexpr double kNsPerMetre = 4.834;
// Delay of the channel beyond the fastest pair, ns: the length difference plus any extra delay.
double delaySkewNs(const Cable& cable, int channel);
// Termination code (1 short, 2 open, 3 impedance mismatch, 0 terminated) and distance. A pair
// fault shows where it is; without a cable every pair is open at the socket, without a link
// partner open at the cable's end.
void termination(const Cable& cable, const Attachment& at, int channel, std::int16_t& code, float& metres);
// Wire map: local and remote pin per conductor (0 = no connection at the far end).
void wireMap(const Cable& cable, std::array<std::int16_t, 8>& local, std::array<std::int16_t, 8>& remote);
// Frequency offset of the link partner's clock, ppm, stable per adapter.
std::int32_t frequencyOffsetPpm(const std::string& service);

}  // namespace qora::sim::cable

namespace qora::sim::cable {

// One KEY=VALUE of `qoractl sim` for the adapter's cable: false when the key is not a cable
// key (handled = false) or its value is refused (error set). The change is saved at once.
bool applySimKey(const std::string& service, const std::string& key, const std::string& value, bool& handled,
                 std::string& error);

}  // namespace qora::sim::cable
