/*
 * Pins down the small conversions that the log readers and the display rest on: byte order, packed
 * bit fields, date order, file sizes and times as text. It also checks the engine's row lists and
 * the life of its temporary folder. Tests that need an engine build their own, so nothing carries
 * over between them. Inside the byte reader's test order matters, since each read goes on where
 * the last one on that source stopped.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

using namespace velquor;

TEST(FormatFileSize, UnitsAndTexts) {
    struct {
        std::int64_t size;
        // The unit is picked before rounding: 1048575 is one byte short of a megabyte, so it stays
        // in KB and 1023.999 prints as 1024.00. A negative size picks its unit by magnitude.
        const char* text;
    } cases[] = {
        {0, "0.00 bytes"},           {1023, "1023.00 bytes"},    {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},     {1048576, "1.00 MB"},       {1073741824, "1.00 GB"},
        {5LL * 1073741824, "5.00 GB"}, {-2048, "-2.00 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVelquorApp::FormatFileSize(c.size), c.text) << c.size;
}

TEST(ReadBigEndian, ValuesShortReadsAndBothSources) {
    test::TempDir dir;
    // The length 13 is given because the text holds zero bytes; without it the string would end
    // after the fourth byte.
    test::WriteFile(dir / "log", std::string("\x12\x34\xFF\x80\x00\x00\x00\x00\x00\x00\x01\xAB\xCD", 13));
    CRecoveryEngine e;
    ASSERT_TRUE(e.m_fileLog.Open(dir / "log"));
    EXPECT_EQ(e.ReadBigEndian(2, 1), 0x1234u);
    EXPECT_EQ(e.ReadBigEndian(1, 1), 255u);  // no sign extension
    // The first two reads took three bytes, so this one covers 80 to 01, with the top bit set: a
    // signed 64-bit result would be negative.
    EXPECT_EQ(e.ReadBigEndian(8, 1), (1ULL << 63) + 1);
    EXPECT_EQ(e.ReadBigEndian(0, 1), 0u);
    // 4 bytes with only two left: the two present become the top bytes
    EXPECT_EQ(e.ReadBigEndian(4, 1), 0xABCD0000u);
    // no dictionary open: zeros, nothing read
    EXPECT_EQ(e.ReadBigEndian(4, 2), 0u);
    // The second source keeps its own position: it starts at byte 0 although the log has been read
    // to its end.
    ASSERT_TRUE(e.m_hDictFile.Open(dir / "log"));
    EXPECT_EQ(e.ReadBigEndian(3, 2), 0x1234FFu);
    // a computed length above 8 never stores more than 8 bytes
    e.m_hDictFile.Seek(3);
    EXPECT_EQ(e.ReadBigEndian(12, 2), (1ULL << 63) + 1);
}

TEST(ExtractBits, PackedTemporalFields) {
    // DATETIME2 of 2024-02-29 13:45:30
    std::uint64_t ym = 2024 * 13 + 2;
    // The start bit is counted from the top of the value's width: start 18, length 5 of 40 means a
    // shift right by 40 - 18 - 5 = 17, where the day 29 was put. Year and month share one number,
    // 2024 * 13 + 2 = 26314.
    std::uint64_t v = (1ULL << 39) | (ym << 22) | (29ULL << 17) | (13ULL << 12) | (45ULL << 6) | 30ULL;
    EXPECT_EQ(CRecoveryEngine::ExtractBits(v, 1, 17, 40), 26314);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(v, 18, 5, 40), 29);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(v, 23, 5, 40), 13);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(v, 28, 6, 40), 45);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(v, 34, 6, 40), 30);
    // TIME2 of 12:34:56 (sign bit set)
    std::uint64_t t = (1ULL << 23) | (12ULL << 12) | (34ULL << 6) | 56ULL;
    EXPECT_EQ(CRecoveryEngine::ExtractBits(t, 2, 10, 24), 12);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(t, 12, 6, 24), 34);
    EXPECT_EQ(CRecoveryEngine::ExtractBits(t, 18, 6, 24), 56);
}

TEST(CompareDateStrings, YearThenMonthThenDay) {
    EXPECT_EQ(CompareDateStrings("12/31/2023", "01/01/2024"), -1);
    EXPECT_EQ(CompareDateStrings("03/05/2024", "03/04/2024"), 1);
    EXPECT_EQ(CompareDateStrings("03/05/2024", "03/05/2024"), 0);
    EXPECT_EQ(CompareDateStrings("01/01/2025", "12/31/2024"), 1);
    EXPECT_EQ(CompareDateStrings("", "01/01/2024"), -1);  // missing parts read as 0
}

TEST(CompareDateStrings, EachPartIsItsLeadingDigits) {
    // Each part as the C library's decimal conversion reads it, in both orders of the two texts.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {" 3/ 5/2024", "03/05/2024", 0},  // blanks before the digits
        {"3-/05/2024", "03/05/2024", 0},  // a part ends at its first other character
        {"ab/cd/efgh", "00/00/0000", 0},  // no digits: 0
        {"01/01/-001", "01/01/0000", -1},
        {"02/01/2024", "01/31/2024", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareDateStrings(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the texts must flip the sign, so a part misread on one side only is caught too.
        EXPECT_EQ(CompareDateStrings(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(RowStores, AppendClearAndIndependence) {
    CRecoveryEngine e;
    EXPECT_TRUE(e.m_lstBinlogAffected.Empty());
    e.AppendBinlogAffectedRows();
    // The first node is both head and tail.
    EXPECT_EQ(e.m_lstBinlogAffected.m_pHead, e.m_lstBinlogAffected.m_pTail);
    e.AppendBinlogAffectedRows();
    e.AppendBinlogAffectedRows();
    e.m_lstBinlogAffected.m_pTail->m_arrValues = {"x"};
    EXPECT_EQ(e.m_lstBinlogAffected.Count(), 3u);
    e.AppendGeneralLogAffectedRows();
    e.ClearBinlogAffectedRows();
    EXPECT_EQ(e.m_lstBinlogAffected.m_pHead, nullptr);
    EXPECT_EQ(e.m_lstBinlogAffected.m_pTail, nullptr);
    EXPECT_EQ(e.m_lstGenlogAffected.Count(), 1u);  // the other list is untouched
    // Appending after a clear shows that the list starts afresh; a stale tail would hang the new
    // node on one already dropped.
    e.AppendBinlogAffectedRows();
    EXPECT_EQ(e.m_lstBinlogAffected.Count(), 1u);
}

TEST(Engine, NewEngineStartsEmpty) {
    CRecoveryEngine e;
    EXPECT_FALSE(e.m_hDictFile.IsOpen());
    EXPECT_FALSE(e.m_fileLog.IsOpen());
    EXPECT_EQ(e.m_pCurTable, nullptr);
    EXPECT_EQ(e.m_hNotifyWnd, nullptr);
    // The folder is made on request: the name stays empty until TempFolder is called.
    EXPECT_TRUE(e.m_strTempFolder.empty());
    EXPECT_EQ(e.Export().Exporter().PartNumber(), 0u);
}

TEST(Engine, TempFolderIsPrivateAndGoesWithTheEngine) {
    std::string folder;
    {
        CRecoveryEngine e;
        folder = e.TempFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(LogTime, EnglishNames) {
    std::time_t t = 0;
    std::string s = FormatLogTime(t);
    EXPECT_NE(s.find("19"), std::string::npos);  // 1969 or 1970 by time zone
    EXPECT_TRUE(s.find("AM") != std::string::npos || s.find("PM") != std::string::npos) << s;
}
