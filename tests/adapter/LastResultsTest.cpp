// The per-adapter record of the last cable analysis and echo test: parts kept apart,
// unmeasured values absent, private files, a damaged record replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "adapter/LastResults.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qora;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(LastResults, EachPartReplacesOnlyItselfAndUnmeasuredStaysAbsent) {
    test::TempDir dir;
    const std::string path = dir.path() + "/state/last-results-x.json";
    EXPECT_FALSE(loadLastResults(path).results.cable);  // no file: no record, no error
    EXPECT_FALSE(loadLastResults(path).damaged);

    LastCable cable;
    cable.time = 100;
    cable.snrMarginDb = {{"A", 5.5}, {"C", -0.25}};  // B and D not measured
    cable.lossMarginDb = {{"next", 0.0}};            // a real zero margin stays
    std::string message;
    ASSERT_TRUE(saveLastCable(path, cable, message)) << message;
    LastEcho echo;
    echo.time = 200;
    echo.sent = 10, echo.back = 9, echo.lost = 1;  // no frame timed: no median
    ASSERT_TRUE(saveLastEcho(path, echo, message)) << message;
    EXPECT_EQ(message, "");

    const LastResultsLoad load = loadLastResults(path);
    ASSERT_TRUE(load.results.cable && load.results.echo);
    EXPECT_EQ(load.results.cable->snrMarginDb, cable.snrMarginDb);
    EXPECT_EQ(load.results.cable->lossMarginDb, cable.lossMarginDb);
    EXPECT_EQ(load.results.cable->time, 100);
    EXPECT_FALSE(load.results.echo->roundTripMedianSeconds);
    EXPECT_EQ(load.results.echo->lost, 1u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + "/state"), 0700u);
}

TEST(LastResults, DamagedRecordIsReportedAndReplaced) {
    test::TempDir dir;
    const std::string path = dir.path() + "/last-results-x.json";
    for (const char* damaged : {"{\"cable\": {", "[]", "{\"echo\": {\"time\": \"noon\"}}"}) {
        std::ofstream(path, std::ios::trunc) << damaged;
        const LastResultsLoad load = loadLastResults(path);
        EXPECT_TRUE(load.damaged) << damaged;
        EXPECT_NE(load.message.find(path), std::string::npos) << load.message;

        LastEcho echo;
        echo.roundTripMedianSeconds = 1e-5;
        std::string message;
        ASSERT_TRUE(saveLastEcho(path, echo, message)) << damaged;
        EXPECT_NE(message.find("damaged"), std::string::npos) << message;
        const LastResultsLoad again = loadLastResults(path);
        EXPECT_FALSE(again.damaged) << again.message;
        ASSERT_TRUE(again.results.echo && again.results.echo->roundTripMedianSeconds);
        EXPECT_DOUBLE_EQ(*again.results.echo->roundTripMedianSeconds, 1e-5);
        EXPECT_FALSE(again.results.cable);
    }
    // Nothing left behind by the atomic writes.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().extension() == ".tmp" ? 100 : 1;
    EXPECT_EQ(files, 2);  // the record and its lock
}

}  // namespace
