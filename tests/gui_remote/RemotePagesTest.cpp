// The Wake-up Packet page and the network-test panels wired to their logic, offscreen.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "adapter/AdapterSession.h"
#include "adapter/LastResults.h"
#include "adapter/NicRecord.h"
#include "remote/RemoteIds.h"
#include "remote/ui/CNetTestPanels.h"
#include "remote/ui/CWakeUpPage.h"
#include "resources/StringTable.h"
#include "sim/qorapkt/WireTaps.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using wake::PacketType;
namespace sid = remote::sid;

namespace {

// A second adapter id, so the server panels and the client panels run on different adapters.
constexpr const char* kSecondAdapter = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}";

// Only the kind and the service name are set; every other field keeps the NicRecord default.
NicRecord adapterRecord(const char* service) {
    NicRecord r;
    r.kind = NicRecord::KindAdapter;
    NicRecord::setText(r.serviceName, service);
    return r;
}

// Column 0 is skipped: typed values go into row 0 from column 1 on, so cells[0] lands in column 1.
// The grid must already hold items there.
void typeCells(QTableWidget* grid, const QStringList& cells) {
    for (int i = 0; i < cells.size(); ++i) grid->item(0, i + 1)->setText(cells[i]);
}

// Saves a picture of a widget when QORA_REMOTE_SHOTS names a folder (for reviewing the look).
void shoot(QWidget& w, const char* name) {
    // Nothing is saved unless the variable is set and non-empty; otherwise the test has no side
    // effect on disk.
    const QByteArray dir = qgetenv("QORA_REMOTE_SHOTS");
    if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

}  // namespace

// Qt Test calls init before each private slot and cleanup after it, so each test gets a fresh wire
// folder, environment and machine.
class RemotePagesTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_wire = std::make_unique<test::TempDir>();
        m_wireEnv = std::make_unique<test::ScopedEnv>("QORA_WIRE_DIR", m_wire->path());
        m_machine = std::make_unique<test::TempMachine>("default");
    }
    // Teardown runs in reverse order of creation: the machine goes first, while QORA_WIRE_DIR
    // still names the folder, and the folder is deleted last.
    void cleanup() {
        m_machine.reset();
        m_wireEnv.reset();
        m_wire.reset();
    }
    void eachTypeShowsItsInputs();
    void cellsNormaliseAndEachClickSendsOneFrame();
    void panelsRunATestAndKeepEachAdaptersCounters();

private:
    std::unique_ptr<test::TempDir> m_wire;
    std::unique_ptr<test::ScopedEnv> m_wireEnv;
    std::unique_ptr<test::TempMachine> m_machine;
};

void RemotePagesTest::eachTypeShowsItsInputs() {
    NicRecord rec = adapterRecord(test::kDefaultGigabit);
    CWakeUpPage page(rec);
    page.resize(640, 520);
    page.show();
    struct Row {
        PacketType type;
        bool mac, ip, name;
    } rows[] = {{PacketType::Magic, true, false, false},
                {PacketType::Arp, false, true, false},
                {PacketType::DirectedIp, true, true, false},
                {PacketType::NbtName, false, false, true}};
    // Each row clicks one packet type and then requires that only that type's send button is
    // enabled and that exactly the inputs it needs are visible. For example, DirectedIp shows both
    // the MAC grid and the IP grid but hides the name edit.
    for (const Row& r : rows) {
        page.typeRadio(r.type)->click();
        for (PacketType t : {PacketType::Magic, PacketType::Arp, PacketType::DirectedIp, PacketType::NbtName})
            QCOMPARE(page.sendButton(t)->isEnabled(), t == r.type);
        QCOMPARE(page.macGrid()->isVisible(), r.mac);
        QCOMPARE(page.ipGrid()->isVisible(), r.ip);
        QCOMPARE(page.nameEdit()->isVisible(), r.name);
    }
    // Leaves DirectedIp selected before the picture, so the saved shot shows both grids.
    page.typeRadio(PacketType::DirectedIp)->click();
    shoot(page, "wakeup-page");
}

void RemotePagesTest::cellsNormaliseAndEachClickSendsOneFrame() {
    NicRecord rec = adapterRecord(test::kDefaultGigabit);
    QVERIFY(AdapterSession::Open(rec));
    CWakeUpPage page(rec);
    // Cells are normalised as they are typed. "0" becomes "00", "1f" becomes "1F", "1" becomes
    // "01", and "fff" is capped at "FF". This gives the MAC 00 1F 3D 20 01 FF that is checked in
    // the frame below.
    typeCells(page.macGrid(), {"0", "1f", "3d", "20", "1", "fff"});
    QCOMPARE(page.macGrid()->item(0, 6)->text(), QString("FF"));
    QCOMPARE(page.macGrid()->item(0, 2)->text(), QString("1F"));
    // "300" becomes "44", which matches 300 - 256. "2.9" keeps only its whole part, "2".
    typeCells(page.ipGrid(), {"300", "2.9"});
    QCOMPARE(page.ipGrid()->item(0, 1)->text(), QString("44"));
    QCOMPARE(page.ipGrid()->item(0, 2)->text(), QString("2"));

    // The tap is opened before any click, so it captures every frame that the sends put on the
    // "lab" wire.
    const std::int32_t tap = QORAPKT_TapOpen("lab");
    page.sendButton(PacketType::Magic)->click();
    page.sendButton(PacketType::Magic)->click();
    // An input error sends nothing: the group bit is set.
    page.macGrid()->item(0, 1)->setText("01");
    page.sendButton(PacketType::Magic)->click();
    QCOMPARE(page.lastResult().code, static_cast<int>(wake::MacInvalid));
    std::vector<std::vector<std::uint8_t>> frames;
    std::uint8_t f[2048];
    // Reads until a read returns no data within its 300 timeout, collecting one vector per
    // captured frame.
    for (std::int32_t n; (n = QORAPKT_TapRead(tap, f, sizeof f, 300)) > 0;) frames.emplace_back(f, f + n);
    QORAPKT_TapClose(tap);
    AdapterSession::Close(rec);
    QCOMPARE(frames.size(), std::size_t(2));
    QCOMPARE(frames[0], frames[1]);
    // Two identical 114-byte frames come from the two valid clicks. The MAC check below reads the
    // 16th copy at offset 18 + 6 * 15 = 108, and 108 + 6 = 114, so that copy is the frame's last
    // six bytes.
    QCOMPARE(frames[0].size(), std::size_t(114));
    const std::uint8_t remoteMac[6] = {0x00, 0x1F, 0x3D, 0x20, 0x01, 0xFF};
    QVERIFY(std::memcmp(frames[0].data() + 18 + 6 * 15, remoteMac, 6) == 0);
}

void RemotePagesTest::panelsRunATestAndKeepEachAdaptersCounters() {
    NicRecord serverRec = adapterRecord(kSecondAdapter), clientRec = adapterRecord(test::kDefaultGigabit);
    NicRecord otherRec = adapterRecord(test::kDefaultGigabit);
    auto server = std::make_unique<CNetTestPanels>(&serverRec);
    CNetTestPanels client(&clientRec);
    // Index 1 switches the panels to the client role, which relabels the start button to Connect.
    client.choice()->setCurrentIndex(1);
    QCOMPARE(client.startButton()->text(), QString::fromStdString(str(sid::Connect)));

    // Once the server has started, its role choice is locked and stop is enabled until the test
    // ends.
    server->startButton()->click();
    QVERIFY(!server->choice()->isEnabled());
    QVERIFY(server->stopButton()->isEnabled());
    client.startButton()->click();
    client.core().start();  // a second Connect does nothing
    QTreeWidget* tree = client.panel(nettest::Side::Client)->tree();
    // The connection is made asynchronously, so the tree's first item is polled for up to 10 s
    // until it reads ServerConnected.
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(0)->text(0), QString::fromStdString(str(sid::ServerConnected)), 10000);
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QString("MAC Address : 00:1F:3D:10:02:02"));
    // Waits until the client's counter 1 passes 20, so the later checks on sent and echoed packets
    // have traffic to compare.
    QTRY_VERIFY_WITH_TIMEOUT(client.panel(nettest::Side::Client)->counter(1)->text().toUInt() > 20, 10000);
    client.resize(420, 300);
    shoot(client, "nettest-client");

    client.stopButton()->click();
    QVERIFY(client.choice()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(0)->text(0), QString::fromStdString(str(sid::ServerInformation)),
                              10000);
    // Stopping stores the client's counters for its adapter. Every packet sent came back and no
    // client errors were counted.
    const StoredNetTestCounters kept = loadNetTestCounters(clientRec);
    QVERIFY(kept.packetsSend > 20);
    QCOMPARE(kept.packetsBack, kept.packetsSend);
    QCOMPARE(kept.clientErrors, 0u);
    // The finished test is also kept as the adapter's last echo result for the metrics.
    const auto last = loadLastResults(lastResultsPath(clientRec.serviceName)).results.echo;
    QVERIFY(last && last->roundTripMedianSeconds && *last->roundTripMedianSeconds > 0);
    QCOMPARE(last->sent, std::uint64_t{kept.packetsSend});
    QCOMPARE(last->lost, std::uint64_t{0});
    QCOMPARE(client.panel(nettest::Side::Client)->counter(0)->text().toUInt(), kept.packetsSend);
    // Duplicates and out-of-order echoes have fields of their own, kept with the others.
    QCOMPARE(client.panel(nettest::Side::Client)->counter(3)->text(), QString("0"));
    QCOMPARE(client.panel(nettest::Side::Client)->counter(4)->text(), QString("0"));
    QCOMPARE(kept.clientDuplicates + kept.clientOutOfOrder, 0u);
    // Stores a changed copy and reattaches the same record. Counter 3 then shows 7, which proves
    // that setRecord reloads the shown counters from storage. The stored values are then put back.
    StoredNetTestCounters marked = kept;
    marked.clientDuplicates = 7;
    storeNetTestCounters(clientRec, marked);
    client.setRecord(&clientRec);
    QCOMPARE(client.panel(nettest::Side::Client)->counter(3)->text(), QString("7"));
    storeNetTestCounters(clientRec, kept);
    // Another adapter shows its own (empty) counters; coming back shows these again.
    client.setRecord(&otherRec);
    QCOMPARE(client.panel(nettest::Side::Client)->counter(0)->text(), QString("0"));
    client.setRecord(&clientRec);
    QCOMPARE(client.panel(nettest::Side::Client)->counter(0)->text().toUInt(), kept.packetsSend);

    // The server's client stopped: back to waiting, counters kept. Closing the page while
    // it runs ends the test at once.
    QTreeWidget* serverTree = server->panel(nettest::Side::Server)->tree();
    QTRY_COMPARE_WITH_TIMEOUT(serverTree->topLevelItem(0)->text(0), QString::fromStdString(str(sid::WaitingForClient)),
                              10000);
    QVERIFY(nettest::NetTestContext::server().running());
    // Destroying the server panels while their test runs stops the shared server context at once.
    server.reset();
    QVERIFY(!nettest::NetTestContext::server().running());
    // The server's stored echo count equals the number of packets the client sent.
    QCOMPARE(loadNetTestCounters(serverRec).echoPackets, kept.packetsSend);
}

// Generates main, which creates the application and runs the private slots, each wrapped by init
// and cleanup.
QTEST_MAIN(RemotePagesTest)
#include "RemotePagesTest.moc"
