/*
 * Tests InfFile's parser: sections and key/value lines, comments, quoted fields with doubled-quote
 * escapes, backslash line continuation, %name% substitution from [Strings], CRLF and LF endings,
 * error messages carrying a line number, and UTF-16LE input with a byte order mark.
 */
#include <gtest/gtest.h>

#include "setup/InfFile.h"

using qora::setup::InfFile;

// Section names and Version keys are looked up without case, and %Desc% in a key becomes the
// [Strings] value. field(0) is the key, field(n) past the end is empty, and a keyless line starts
// its values at field(1). Inside quotes, commas and semicolons are literal and "" gives one quote.
// A trailing backslash joins the next line, trimmed.
TEST(InfFile, ReadsSectionsFieldsQuotesContinuationAndStrings) {
    const char* text =
        "; leading comment\r\n"
        "[Version]\r\n"
        "Signature = \"$Windows NT$\"  ; trailing comment\r\n"
        "ClassGUID={4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
        "[manuf]\n"
        "%Desc% = Inst.ndi, PCI\\VEN_1F3D&DEV_1001\n"
        "\"Quoted, with comma\" = a , \"b \"\"c\"\"; not a comment\" , \\\n"
        "   continued\n"
        "plain, value\n"
        "[Strings]\n"
        "Desc = \"Travent Adapter\"\n";
    std::string error;
    auto inf = InfFile::parse(std::string_view(text), &error);
    ASSERT_TRUE(inf) << error;
    EXPECT_EQ(inf->versionValue("signature"), "$Windows NT$");
    EXPECT_EQ(inf->versionValue("ClassGuid"), "{4d36e972-e325-11ce-bfc1-08002be10318}");

    auto manuf = inf->section("MANUF");
    ASSERT_EQ(manuf.size(), 3u);
    EXPECT_EQ(manuf[0].field(0), "Travent Adapter");
    EXPECT_EQ(manuf[0].field(1), "Inst.ndi");
    EXPECT_EQ(manuf[0].field(2), "PCI\\VEN_1F3D&DEV_1001");
    EXPECT_EQ(manuf[0].field(3), "");
    EXPECT_EQ(manuf[1].key, "Quoted, with comma");
    ASSERT_EQ(manuf[1].values.size(), 3u);
    EXPECT_EQ(manuf[1].values[1], "b \"c\"; not a comment");
    EXPECT_EQ(manuf[1].values[2], "continued");
    EXPECT_FALSE(manuf[2].hasKey);
    EXPECT_EQ(manuf[2].field(1), "plain");
    EXPECT_FALSE(inf->hasSection("Missing"));
}

// Each structural error names its line. Text containing a NUL byte is rejected as a whole with no
// line number; the length argument of 17 keeps the embedded NUL in the string.
TEST(InfFile, RejectsMalformedTextWithItsLine) {
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"[Version\nSignature=x\n", "line 1: section name not closed"},
        {"[Version]\nSignature=\"$Windows NT$\n", "line 2: quote not closed"},
        {"stray = line\n[Version]\n", "line 1: line outside any section"},
        {"[]\n", "line 1: empty section name"},
        {std::string("[Version]\nSig\0x=1\n", 17), "not a text file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(InfFile::parse(std::string_view(c.text), &error)) << c.text;
        EXPECT_EQ(error, c.expected) << c.text;
    }
}

// FF FE followed by each ASCII byte and a zero byte is UTF-16LE. textLines returns the decoded
// lines without their CRLF, so index 1 is the second line.
TEST(InfFile, DecodesUtf16WithByteOrderMark) {
    std::string ascii = "[Manuf]\r\nA = b, PCI\\VEN_1F3D\r\n";
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    auto inf = InfFile::parse(bytes);
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->section("Manuf").at(0).field(2), "PCI\\VEN_1F3D");
    EXPECT_EQ(InfFile::textLines(bytes).at(1), "A = b, PCI\\VEN_1F3D");
}
