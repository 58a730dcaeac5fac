/*
 * Checks the platform layer against real files, environment variables and threads: settings, file
 * reading and writing, text and number conversion, the temporary work folder, and message passing
 * between threads. Tests that touch the disk build their input in a TempDir and compare what the
 * classes return with the bytes written there. Number formatting and leading-number parsing are
 * compared with printf and strtoll instead of fixed answers. Environment variables belong to the
 * whole process, so a test that sets one unsets it again before it can affect the tests that
 * follow.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

using namespace velquor;
using velquor::test::TempDir;
namespace fs = std::filesystem;

TEST(Settings, UserValueWinsAndBothFilesRoundTrip) {
    TempDir dir;
    test::WriteFile(dir / "machine.ini", "[SOFTWARE\\Tarnwick\\Velquor]\nPath=/opt/velquor\nCheckUpdate=1\n");
    {
        // The "user" folder does not exist yet, so saving a user value depends on the store
        // creating it.
        SettingsStore store(dir / "machine.ini", dir / "user" / "velquor.ini");
        EXPECT_EQ(store.GetOr(kProductKey, "path", ""), "/opt/velquor");  // names compare without case
        EXPECT_EQ(store.Get(kProductKey, "CheckUpdate"), "1");
        EXPECT_FALSE(store.Get(kProductKey, "Missing"));
        ASSERT_TRUE(store.Set(SettingsScope::User, kProductKey, "CheckUpdate", "0"));
        EXPECT_EQ(store.Get(kProductKey, "CheckUpdate"), "0");
        // The user's 0 hides the machine's 1 in a lookup without a scope but does not overwrite
        // it.
        EXPECT_EQ(store.Get(SettingsScope::Machine, kProductKey, "CheckUpdate"), "1");
    }
    // The first store is gone by now, so the 0 read here can only have come from the user file.
    SettingsStore again(dir / "machine.ini", dir / "user" / "velquor.ini");
    EXPECT_EQ(again.Get(kProductKey, "CheckUpdate"), "0");
}

TEST(Settings, EnvironmentNamesTheMachineFile) {
    setenv("VELQUOR_SETTINGS", "/some/where/settings.ini", 1);
    EXPECT_EQ(SettingsStore::DefaultMachineFile(), fs::path("/some/where/settings.ini"));
    unsetenv("VELQUOR_SETTINGS");
    // Only the file name is checked, since the default folder is not fixed by this test.
    EXPECT_EQ(SettingsStore::DefaultMachineFile().filename(), "velquor.ini");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(SettingsStore::DefaultUserFile(), fs::path("/cfg/velquor/velquor.ini"));
    unsetenv("XDG_CONFIG_HOME");
}

TEST(ReadOnlyFile, ReadsAcrossBufferRefillsAndReportsTheEnd) {
    TempDir dir;
    std::string data;
    // The cast keeps the low eight bits of i * 7, a pattern that repeats only every 256 bytes, so
    // data shifted by one 64-byte refill would not match.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
    test::WriteFile(dir / "f", data);
    ReadOnlyFile f(64);  // a tiny buffer, so reads cross refills
    ASSERT_TRUE(f.Open(dir / "f"));
    EXPECT_EQ(f.Size(), 1000u);
    char buf[300];
    ASSERT_EQ(f.Read(buf, 100), 100u);
    EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
    f.Seek(950);
    EXPECT_EQ(f.Read(buf, 300), 50u);  // short at the end
    EXPECT_EQ(std::string(buf, 50), data.substr(950));
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.ReadByte(), -1);
    // Only 10 bytes remain after 990, so asking for exactly 20 fails, and the position has to stay
    // at 990 rather than move to the end.
    f.Seek(990);
    EXPECT_FALSE(f.ReadExact(buf, 20));
    EXPECT_EQ(f.Tell(), 990u);
}

TEST(ReadOnlyFile, NeverOpensForWritingAndRefusesFolders) {
    TempDir dir;
    test::WriteFile(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    ReadOnlyFile f;
    // Mode 0444 makes an open for writing fail for an ordinary user, though not for root.
    EXPECT_TRUE(f.Open(dir / "ro"));
    EXPECT_FALSE(f.Open(dir.Path()));
    EXPECT_FALSE(f.Open(dir / "missing"));
    ::mkfifo((dir / "pipe").c_str(), 0600);  // opening a pipe must neither block nor succeed
    EXPECT_FALSE(f.Open(dir / "pipe"));
    EXPECT_FALSE(f.LastError().empty());
}

TEST(OutputFile, WritesAndRefusesASymbolicLink) {
    TempDir dir;
    OutputFile out;
    ASSERT_TRUE(out.Create(dir / "a.txt"));
    out.Write("hello");
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(test::ReadWholeFile(dir / "a.txt"), "hello");
    fs::create_symlink(dir / "a.txt", dir / "link");
    // Following the link would truncate a.txt, which is why its content is read once more
    // afterwards.
    EXPECT_FALSE(out.Create(dir / "link"));
    EXPECT_EQ(test::ReadWholeFile(dir / "a.txt"), "hello");
}

TEST(Text, Utf16RoundTripsAndMarksBadInput) {
    // The UTF-16 strings carry explicit lengths because they contain zero bytes, which would end a
    // plain literal early. The low byte comes first: U+20AC is AC 20. U+1F600 lies above FFFF and
    // splits into D83D and DE00, stored as 3D D8 00 DE.
    struct Case {
        std::string utf8;
        std::string utf16;
    } cases[] = {
        {"A", std::string("A\0", 2)},
        {"\xC3\xA9", std::string("\xE9\x00", 2)},
        {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16LE(c.utf8), c.utf16);
        EXPECT_EQ(Utf16LEToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(Utf16LEToUtf8(std::string("\xFF\xFE" "A\0", 4)), "A");  // byte-order mark dropped
    // A byte that cannot occur in UTF-8 becomes the replacement character U+FFFD, stored as FD FF.
    EXPECT_EQ(Utf8ToUtf16LE("\xFF"), std::string("\xFD\xFF", 2));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9"));
}

TEST(Text, Utf8CheckFindsAFaultWhereverItLiesInALongText) {
    // Long ASCII runs are checked sixteen or eight bytes at a time: a fault must be found at every place in and
    // after them, and a valid character that starts or ends inside a run's bytes must pass.
    const std::string ascii(41, 'a');
    // Besides stray and cut-off bytes, the invalid pieces hold an encoded surrogate (ED A0 80), an
    // overlong slash (C0 AF) and a value above U+10FFFF (F4 90 80 80).
    struct Case {
        const char* piece;
        bool valid;
    } pieces[] = {
        {"\xC3\xA9", true},           {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},               {"\xA9", false},        {"\xE2\x82", false},
        {"\xED\xA0\x80", false},       {"\xC0\xAF", false},    {"\xF4\x90\x80\x80", false},
        {"\xFF", false},
    };
    // The 41 letters make two steps of sixteen, one of eight and a single byte left over. The
    // position runs up to and including 41, so each piece is also tried at the very end.
    for (const Case& c : pieces)
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            std::string text = ascii;
            text.insert(at, c.piece);
            EXPECT_EQ(IsValidUtf8(text), c.valid) << "piece " << ::testing::PrintToString(std::string(c.piece))
                                                  << " at " << at;
        }
    EXPECT_TRUE(IsValidUtf8(ascii));
    EXPECT_TRUE(IsValidUtf8(""));
}

TEST(Text, DigitsAreWhatPrintfWrites) {
    // printf is the truth the dates and decimals of rows were written with before.
    const std::uint64_t unsignedCases[] = {0, 1, 9, 10, 59, 99, 100, 1000, 9999, 123456, 999999999,
                                           18446744073709551615ull};
    const std::int64_t signedCases[] = {0, 1, -1, -5, -999, -1000, 2026, INT64_MAX, INT64_MIN};
    // The width is a minimum: shorter numbers get leading zeros and longer ones are not cut. 21 is
    // one more than the 20 digits of the largest unsigned value.
    for (int width : {0, 1, 2, 4, 6, 9, 21}) {
        for (std::uint64_t v : unsignedCases) {
            // The leading "x" shows that digits are added to the string and do not replace it.
            std::string out = "x";
            AppendDigits(out, v, width);
            EXPECT_EQ(out, Format("x%0*llu", width, static_cast<unsigned long long>(v))) << v << " in " << width;
        }
        for (std::int64_t v : signedCases) {
            std::string out;
            AppendSignedDigits(out, v, width);
            // The sign counts towards the width, so -5 in width 4 is "-005". INT64_MIN matters
            // because its magnitude does not fit in int64_t.
            EXPECT_EQ(out, Format("%0*lld", width, static_cast<long long>(v))) << v << " in " << width;
        }
    }
}

TEST(Text, WholeNumbersParseOrGiveNothing) {
    // Each text with what ParseInt64, ParseUInt64 and ParseInt make of it (nullopt written as no value).
    using I = std::optional<std::int64_t>;
    using U = std::optional<std::uint64_t>;
    using N = std::optional<int>;
    struct Case {
        const char* text;
        I asInt64;
        U asUint64;
        N asInt;
    };
    // The whole text must be a number: spaces, a plus sign, or anything after the digits give
    // nothing. Values past a type's range also give nothing instead of being clamped, so
    // 2147483648 parses as 64 bits but not as int. The unsigned parser refuses any minus sign,
    // even in "-0".
    const Case cases[] = {
        {"0", 0, 0u, 0},
        {"42", 42, 42u, 42},
        {"007", 7, 7u, 7},
        {"-5", -5, {}, -5},
        {"-0", 0, {}, 0},
        {"2147483647", 2147483647, 2147483647u, 2147483647},
        {"2147483648", 2147483648, 2147483648u, {}},
        {"-2147483648", -2147483648LL, {}, INT32_MIN},
        {"-2147483649", -2147483649LL, {}, {}},
        {"9223372036854775807", INT64_MAX, 9223372036854775807u, {}},
        {"9223372036854775808", {}, 9223372036854775808u, {}},
        {"-9223372036854775808", INT64_MIN, {}, {}},
        {"-9223372036854775809", {}, {}, {}},
        {"18446744073709551615", {}, 18446744073709551615u, {}},
        {"18446744073709551616", {}, {}, {}},
        {"99999999999999999999999", {}, {}, {}},
        {"", {}, {}, {}},
        {"-", {}, {}, {}},
        {"+5", {}, {}, {}},
        {" 5", {}, {}, {}},
        {"5 ", {}, {}, {}},
        {"5x", {}, {}, {}},
        {"x5", {}, {}, {}},
        {"1.5", {}, {}, {}},
        {"1e3", {}, {}, {}},
        {"0x10", {}, {}, {}},
        {"--1", {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInt64(c.text), c.asInt64) << '"' << c.text << '"';
        EXPECT_EQ(ParseUInt64(c.text), c.asUint64) << '"' << c.text << '"';
        EXPECT_EQ(ParseInt(c.text), c.asInt) << '"' << c.text << '"';
    }
    // Only the view's own characters count: a number cut out of a longer text ends where the view ends.
    const std::string_view line = "123456";
    EXPECT_EQ(ParseInt(line.substr(0, 3)), 123);
    // The zero byte is inside the view and counts as a character after the digit, so the text is
    // not a number.
    EXPECT_EQ(ParseUInt64(std::string_view("7\0", 2)), std::nullopt);
}

TEST(Text, LeadingNumbersReadAsTheCLibraryReadsThem) {
    // strtoll is the truth: it reads a leading number the way atol is documented to, and stops at the range's
    // ends rather than wrapping.
    const char* cases[] = {"42",   "  -17xyz", "\t+8",  "12/31/2024", "007",  "", "abc", "-", "+", " - 5",
                           "+-5",  "6.1.0-18", "1e5",   "9223372036854775807", "9223372036854775808",
                           "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
                           "\v\f\r\n 3"};
    for (const char* text : cases) {
        char* end = nullptr;
        const long long truth = std::strtoll(text, &end, 10);
        // Starting from 99 shows that the count is written even when nothing was read. Without
        // digits strtoll sets end back to the start, so " - 5" must give 0, with the skipped space
        // not counted.
        std::size_t used = 99;
        EXPECT_EQ(LeadingInt64(text, &used), truth) << '"' << text << '"';
        EXPECT_EQ(used, static_cast<std::size_t>(end - text)) << '"' << text << '"';
    }
    EXPECT_EQ(LeadingInt64(std::string_view("12345", 2)), 12);  // stops where the view stops
}

TEST(Text, NamedCharacterSets) {
    EXPECT_EQ(ConvertCharset("\xE9t\xE9", "LATIN1", "UTF-8"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(ConvertCharset("\xC3\xA9", "UTF-8", "UCS-2BE"), std::string("\x00\xE9", 2));
    EXPECT_FALSE(ConvertCharset("x", "NO-SUCH-CHARSET", "UTF-8"));
    // A byte that is bad in the source becomes "?", while an unknown character set gives no result
    // at all. The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(ConvertCharset("a\xFF" "b", "UTF-8", "LATIN1"), "a?b");
}

TEST(WorkFolder, PrivateRemovedAndNeverInsideTheAnalysedFolder) {
    TempDir analysed;
    fs::path made;
    {
        // Pointing TMPDIR at the analysed folder makes the usual temporary place the forbidden
        // one, so the work folder has to be created elsewhere.
        setenv("TMPDIR", analysed.Path().c_str(), 1);
        WorkFolder w(analysed.Path());
        unsetenv("TMPDIR");
        ASSERT_TRUE(w.Valid());
        made = w.Path();
        EXPECT_FALSE(PathIsInside(made, analysed.Path()));
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        // Child takes a single name only; a separator or a step upwards gives no path.
        EXPECT_FALSE(w.Child("../escape"));
        EXPECT_FALSE(w.Child("a/b"));
        ASSERT_TRUE(w.Child("store"));
        test::WriteFile(*w.Child("store"), "x");
        // a link to something outside: removing the folder must leave the target alone
        fs::create_directory_symlink(analysed.Path(), made / "outside");
        test::WriteFile(analysed / "keep", "k");
    }
    // Leaving the scope destroyed w, which removes the folder along with the file and the link in
    // it.
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(analysed / "keep"));
}

// A folder counts as inside itself, a trailing slash makes no difference, and ".." is resolved
// before comparing. Comparing whole names keeps mysql2 out of mysql, which a plain prefix test
// would let in.
TEST(WorkFolder, PathIsInsideComparesWholeComponents) {
    EXPECT_TRUE(PathIsInside("/var/lib/mysql", "/var/lib/mysql"));
    EXPECT_TRUE(PathIsInside("/var/lib/mysql/db", "/var/lib/mysql/"));
    EXPECT_FALSE(PathIsInside("/var/lib/mysql2", "/var/lib/mysql"));
    EXPECT_FALSE(PathIsInside("/var/lib", "/var/lib/mysql"));
    EXPECT_TRUE(PathIsInside("/var/lib/mysql/../mysql/x", "/var/lib/mysql"));
}

TEST(MessageBridge, SendWaitsForTheOwnerAndRunsInlineOnIt) {
    // A tiny owner loop in place of the UI thread.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::function<void()>> queue;
    std::atomic<bool> quit{false};
    std::thread::id ownerId;
    std::vector<std::uint32_t> handled;
    std::mutex handledLock;  // the posted message is handled while this thread waits for it
    auto handledCount = [&] {
        std::lock_guard<std::mutex> lock(handledLock);
        return handled.size();
    };
    std::unique_ptr<MessageBridge> bridge;
    std::thread owner([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            ownerId = std::this_thread::get_id();
            // The bridge is built on the owner thread, and nothing in this call names that thread.
            // Both ownerId and bridge are set under m, so the test thread sees them complete once
            // its wait ends.
            bridge = std::make_unique<MessageBridge>(
                [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
                    EXPECT_EQ(std::this_thread::get_id(), ownerId);
                    {
                        std::lock_guard<std::mutex> lock(handledLock);
                        handled.push_back(msg);
                    }
                    // Were this send queued, it would wait for a loop that is itself busy running
                    // this handler, and neither would ever finish.
                    if (msg == WM_BUILD_LOG_TREE) bridge->Send(WM_APPEND_LOG_TEXT);  // nested send, inline
                    return static_cast<std::intptr_t>(w * 2);
                },
                [&](std::function<void()> fn) {
                    std::lock_guard<std::mutex> lock(m);
                    queue.push_back(std::move(fn));
                    cv.notify_all();
                });
        }
        cv.notify_all();
        while (!quit) {
            std::unique_lock<std::mutex> lock(m);
            // The 10 ms limit lets the loop notice quit, which is set without a notification.
            cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.empty(); });
            // The batch is taken out and m released before anything runs, so other threads can
            // queue work meanwhile and a handler that queues some does not lock m twice.
            auto q = std::move(queue);
            queue.clear();
            lock.unlock();
            for (auto& fn : q) fn();
        }
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers an owner that built the bridge before this wait began, when
        // the notification has already passed.
        cv.wait(lock, [&] { return bridge != nullptr; });
    }
    // The handler returns twice its first argument, so 42 shows that Send waited and brought back
    // the result for 21.
    EXPECT_EQ(bridge->Send(WM_UPDATE_RECORD_COUNT, 21), 42);
    EXPECT_EQ(bridge->Send(WM_BUILD_LOG_TREE, 1), 2);
    bridge->Post(WM_PROCESS_COMPLETE);
    // Post does not wait, so this polls for up to about a second until four messages are in: two
    // sends, the nested one and the post. Setting quit earlier could end the loop with the posted
    // message still queued.
    for (int i = 0; i < 500 && handledCount() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    quit = true;
    owner.join();
    // After the join no other thread touches the list, so it is read without the lock. The nested
    // message follows WM_BUILD_LOG_TREE because the handler records a message before sending the
    // next.
    EXPECT_EQ(handled, (std::vector<std::uint32_t>{WM_UPDATE_RECORD_COUNT, WM_BUILD_LOG_TREE, WM_APPEND_LOG_TEXT,
                                                  WM_PROCESS_COMPLETE}));
}
