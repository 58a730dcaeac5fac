/*
 * Tests the updater and the HTTP functions under it without a window. The first tests check plain
 * functions with tables; the later ones build an UpdateSite, whose settings point a CAutoUpdater
 * of the test's own at a local server, and change the served files or the settings between calls.
 * A RecordingWizard stands in for the window and keeps what the download tells it. The result of a
 * download is also read from the application object, which is shared by the process, so its busy
 * flag, cancel flag and setup path must be set again before a step that relies on them.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <vector>

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "app/VelquorApp.h"
#include "platform/Http.h"
#include "platform/Settings.h"
#include "platform/Signature.h"
#include "update/AutoUpdater.h"

using namespace velquor;
using namespace velquor::test;

namespace {

// A settings store of the test's own and a served folder holding the version file and the installer.
struct UpdateSite {
    // The store and the served folder are built from dir, so it must be declared first; it is also
    // destroyed last, after the server has stopped using it.
    TempDir dir;
    SettingsStore store{dir / "machine.ini", dir / "user.ini"};
    std::filesystem::path served = dir / "www";
    std::unique_ptr<uitest::LocalHttpServer> server;

    // The server has to run before its address can be stored. ExeName gives both the folder below
    // upgrade and the names of the files in it, and Version is the installed version that the
    // offered ones are compared with.
    UpdateSite() {
        std::filesystem::create_directories(served / "upgrade" / "Velquor");
        server = std::make_unique<uitest::LocalHttpServer>(served);
        store.Set(SettingsScope::Machine, kProductKey, "ExeName", "Velquor");
        store.Set(SettingsScope::Machine, kProductKey, "Version", "2.0.1.5");
        store.Set(SettingsScope::Machine, kProductKey, "UpdateServer", server->Address());
    }
    void Put(const std::string& name, const std::string& bytes) { WriteFile(served / "upgrade" / "Velquor" / name, bytes); }
};

// Records what the download asks of the wizard.
struct RecordingWizard : IUpdateWizardView {
    std::mutex lock;
    // The progress label is set again and again during a transfer, so its texts are all kept; the
    // last one shows the final state.
    std::vector<std::string> texts1291;
    std::string text1289, text1292, cancelLabel;
    std::uint32_t range = 0, pos = 0;
    bool cancelEnabled = true;
    void EnableCancel(bool e) override { std::lock_guard l(lock); cancelEnabled = e; }
    void SetCancelLabel(const std::string& s) override { std::lock_guard l(lock); cancelLabel = s; }
    void SetProgressRange(std::uint32_t u, int) override { std::lock_guard l(lock); range = u; }
    void SetProgressPos(std::uint32_t p) override { std::lock_guard l(lock); pos = p; }
    // Lets a test act in the middle of a transfer. It runs with the lock held, and the mutex is
    // not recursive, so it must not call back into this object.
    std::function<void()> onLabel;
    void SetText(int id, const std::string& t) override {
        std::lock_guard l(lock);
        if (id == 1291 && onLabel) onLabel();
        if (id == 1291) texts1291.push_back(t);
        if (id == 1289) text1289 = t;
        if (id == 1292) text1292 = t;
    }
};

// A fresh Ed25519 key: the public key in hex, and the signature of `data` in hex.
std::pair<std::string, std::string> Sign(const std::string& data) {
    // As the key is new on each call, the public key from signing something else is well formed
    // but never fits the installer's signature.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    unsigned char pub[32];
    size_t publen = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &publen);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes the data itself.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t siglen = sizeof sig;
    EVP_DigestSign(ctx, sig, &siglen, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return {ToHex(pub, publen), ToHex(sig, siglen)};
}

}  // namespace

TEST(UpdateCheck, CompareVersionsAsNumbersFieldByField) {
    struct Case { const char* server; const char* installed; int result; } cases[] = {
        {"2.0.1.5", "2.0.1.5", 0},  {"2.0.2.0", "2.0.1.5", 1},   {"3.0.0.0", "2.0.1.5", 2},
        {"1.9.9.9", "2.0.1.5", -1}, {"2.0.1.10", "2.0.1.9", 1},  {"1.2", "1.2.0.0", 0},
        {"2.0", "2.0.0.0", 0},      {"..2..0.", "2.0", 0},       {"2.0.1 F", "2.0.1.5", -21},
        {"", "2.0", -21},           {"1.2.3.4", "1.2.3.4.5", -22}, {"2.0.1.5a", "2.0.1.5", -21},
        {"x", "y", -21},            {"2.0.1.5", "2.0.1.5a", -22}, {"1.2.3.4.5", "1", -21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAutoUpdater::CompareVersions(c.server, c.installed), c.result) << c.server << " vs " << c.installed;
    // An empty text holds no character that is not a digit, so it passes here, although
    // CompareVersions refuses an empty version.
    EXPECT_TRUE(CAutoUpdater::IsAllDigits(""));
    EXPECT_FALSE(CAutoUpdater::IsAllDigits("1a"));
}

TEST(UpdateCheck, TheProgressLabelShowsRateAndCopiedBytes) {
    // 3932160 bytes in 3 seconds are 1310720 a second, which is 1.25 MB at 1048576 bytes to the
    // MB; the copied part is 3.75 MB.
    EXPECT_EQ(CAutoUpdater::ProgressLabel(3932160, 10485760, 3), "1.25 MB/sec (3 sec(3.75 MB of 10.00 MB copied))");
    // With a total of 0 the size is unknown, so the label falls back to whole kilobytes: 1310720 /
    // 1024 = 1280.
    EXPECT_EQ(CAutoUpdater::ProgressLabel(1310720, 0, 1), "1280/sec (1280 Ko in 1 sec)");
    // In the first second the divisor is 1: the rate is what has arrived.
    EXPECT_EQ(CAutoUpdater::ProgressLabel(4096, 10485760, 0), "4.00 KB/sec (0 sec(4.00 KB of 10.00 MB copied))");
}

TEST(UpdateCheck, OnlyHttpsOrTheLoopbackHostIsFetched) {
    // The host must be compared as a whole: 127.0.0.1.example.org only begins like the loopback
    // address. A user name, an empty host or a space is refused even with https.
    struct Case { const char* url; bool ok; } cases[] = {
        {"https://updates.example.org/upgrade/", true}, {"http://127.0.0.1:8000/x", true},
        {"http://localhost/x", true},                  {"http://[::1]:81/x", true},
        {"http://updates.example.org/x", false},       {"ftp://updates.example.org/x", false},
        {"https://user@updates.example.org/", false},  {"https:///path", false},
        {"http://127.0.0.1.example.org/", false},      {"https://a b/", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HttpAddressAllowed(c.url), c.ok) << c.url;
}

TEST(UpdateCheck, TheVersionFileDecidesTheStatus) {
    UpdateSite site;
    ASSERT_TRUE(site.server->Running());
    CAutoUpdater updater(&site.store);
    std::string base = updater.UpdateBaseAddress();
    ASSERT_EQ(base, site.server->Address() + "/upgrade/");

    struct Case { const char* file; int status; const char* offered; const char* notes; const char* alt; } cases[] = {
        {"2.0.1.5 Fixes\n", 9, "2.0.1.5", "Fixes", ""},
        {"2.0.2.0 Fixes\r\n", 1, "2.0.2.0", "Fixes", ""},
        {"3.0.0.0 New", 2, "3.0.0.0", "New", ""},
        {"1.9.9.9 Old\n", 9, "1.9.9.9", "Old", ""},
        {"2.0.1 Fixes\n", 0, "2.0.1 F", "xes", ""},
        {"2.0.2.0 A\n2.0.1.5 B\n", 3, "2.0.2.0", "A", "2.0.1.5"},
        {"2.0.2.0 A\n1.0.0.0 B\n", 3, "1.0.0.0", "B", "1.0.0.0"},
        {"3.0.0.0 A\n2.0.2.0 B\n", 1, "2.0.2.0", "B", "2.0.2.0"},
        {"3.0.0.0 A\n2.0.1.5 B\n", 9, "3.0.0.0", "A", "2.0.1.5"},
        {"2.0.2.0\n", 1, "2.0.2.0", "", ""},
        {"", 9, "", "", ""},
        {"<html>Error</html>\n", 0, "<html>E", "ror</html>", ""},
    };
    for (const Case& c : cases) {
        site.Put("Velquor.txt", c.file);
        // Cleared so that values left by the row before cannot satisfy the checks.
        updater.m_szNewVersion = updater.m_szNewNotes = updater.m_szAltVersion = "";
        EXPECT_EQ(updater.CheckForUpdate(base), c.status) << c.file;
        EXPECT_EQ(updater.m_szNewVersion, c.offered) << c.file;
        EXPECT_EQ(updater.m_szNewNotes, c.notes) << c.file;
        EXPECT_EQ(updater.m_szAltVersion, c.alt) << c.file;
    }
    // A long file is read up to its first 4096 bytes, and a long note is cut at 259 characters.
    site.Put("Velquor.txt", "2.0.2.0 " + std::string(9000, 'n'));
    EXPECT_EQ(updater.CheckForUpdate(base), 1);
    // The first 4096 bytes less 8 for the version and the space leave 4088 characters of note, so
    // it is the note's own limit that cuts here.
    EXPECT_EQ(updater.m_szNewNotes.size(), CAutoUpdater::kMaxText);

    // No version file there: the server's 404 is no version file.
    std::filesystem::remove(site.served / "upgrade" / "Velquor" / "Velquor.txt");
    EXPECT_EQ(updater.CheckForUpdate(base), 5);
    // No installed version: 8 before the server is asked; no server: 4 before anything.
    site.store.Set(SettingsScope::Machine, kProductKey, "Version", "");
    EXPECT_EQ(updater.CheckForUpdate(base), 8);
    // Version is still empty, so getting 4 and not 8 shows that the address is looked at first.
    EXPECT_EQ(updater.CheckForUpdate(""), 4);
    // A name that is no plain file name is never put into an address.
    site.store.Set(SettingsScope::Machine, kProductKey, "Version", "2.0.1.5");
    // With the version restored, the name alone can cause the refusal; it would lead out of the
    // folder below upgrade.
    site.store.Set(SettingsScope::Machine, kProductKey, "ExeName", "../Velquor");
    EXPECT_EQ(updater.CheckForUpdate(base), 5);
    // A server nobody listens on: no connection.
    site.store.Set(SettingsScope::Machine, kProductKey, "ExeName", "Velquor");
    EXPECT_EQ(updater.CheckForUpdate("http://127.0.0.1:1/upgrade/"), 4);
}

TEST(UpdateDownload, TheInstallerArrivesInThePrivateFolderAndOnlyItsSignatureMakesItTrusted) {
    UpdateSite site;
    ASSERT_TRUE(site.server->Running());
    std::string installer(10000, '\0');
    // The bytes run through all 256 values, zeros and line breaks included, so a transfer that
    // treated the body as text would not compare equal.
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7);
    auto [pub, sig] = Sign(installer);
    site.Put("Velquor.exe", installer);
    // Here the signature is served as hex with a line break at its end, and it must still be
    // accepted.
    site.Put("Velquor.exe.sig", sig + "\n");
    site.store.Set(SettingsScope::Machine, kProductKey, "UpdateKey", pub);

    CVelquorApp& app = TheApp();
    // The transfer runs only while this is 0; the end of this test shows the same call stopped by
    // a 1.
    app.m_bUpdateCancel = 0;
    app.m_bUpdateBusy = 1;
    app.m_strSetupPath.clear();
    CAutoUpdater updater(&site.store);
    RecordingWizard wizard;
    EXPECT_EQ(updater.DownloadUpdate(updater.UpdateBaseAddress(), &wizard), 0);
    // A finished download is handed over by this flag falling to 0 together with a filled setup
    // path.
    EXPECT_EQ(app.m_bUpdateBusy, 0);
    ASSERT_FALSE(app.m_strSetupPath.empty());
    std::filesystem::path path = app.m_strSetupPath;
    EXPECT_EQ(path.filename(), "Velquor.exe");
    EXPECT_EQ(ReadWholeFile(path), installer);
    EXPECT_EQ(updater.m_dwInstallerSize, 10000u);
    EXPECT_EQ(wizard.range, 10000u);
    EXPECT_EQ(wizard.pos, 10000u);
    ASSERT_FALSE(wizard.texts1291.empty());
    // 10000 / 1024 = 9.766, shown as 9.77 KB; the last label must report the whole file.
    EXPECT_NE(wizard.texts1291.back().find("(9.77 KB of 9.77 KB copied)"), std::string::npos) << wizard.texts1291.back();
    EXPECT_EQ(wizard.text1289, "Updates downloaded successfully.");
    EXPECT_EQ(wizard.text1292, "Click finish button to install the downloaded updates.");
    EXPECT_EQ(wizard.cancelLabel, "Finish");
    EXPECT_TRUE(wizard.cancelEnabled);
    EXPECT_TRUE(updater.VerifyInstaller(path.string()));

    // One changed byte, another key, or no key at all: not trusted.
    std::string changed = installer;
    // One flipped bit keeps the size the same, so only the signature can tell the difference.
    changed[5000] ^= 1;
    WriteFile(path, changed);
    EXPECT_FALSE(updater.VerifyInstaller(path.string()));
    // The good bytes go back first, so that the key is the one thing wrong in the next two checks.
    // File and key are read again on each call.
    WriteFile(path, installer);
    site.store.Set(SettingsScope::Machine, kProductKey, "UpdateKey", Sign("other").first);
    EXPECT_FALSE(updater.VerifyInstaller(path.string()));
    site.store.Set(SettingsScope::Machine, kProductKey, "UpdateKey", "");
    EXPECT_FALSE(updater.VerifyInstaller(path.string()));

    // A missing installer (the server's error page) is no installer: nothing handed over, nothing kept.
    std::filesystem::remove(path);
    std::filesystem::remove(site.served / "upgrade" / "Velquor" / "Velquor.exe");
    // The good download left 0 and a path here; without this reset, the checks below could not
    // tell a failed download from the earlier one.
    app.m_bUpdateBusy = 1;
    app.m_strSetupPath.clear();
    RecordingWizard failed;
    EXPECT_EQ(updater.DownloadUpdate(updater.UpdateBaseAddress(), &failed), 7);
    EXPECT_EQ(app.m_bUpdateBusy, 1);
    EXPECT_TRUE(app.m_strSetupPath.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(failed.cancelEnabled);
    // No server: 4, before the button is touched.
    RecordingWizard offline;
    offline.cancelEnabled = true;
    EXPECT_EQ(updater.DownloadUpdate("", &offline), 4);
    EXPECT_TRUE(offline.cancelEnabled);

    // A cancel during the transfer: no failure, nothing handed over, the part written so far kept.
    site.Put("Velquor.exe", std::string(4 << 20, 'x'));
    app.m_bUpdateCancel = 0;
    RecordingWizard during;
    // Sets the flag from inside the first progress call, as a user pressing Cancel in mid-transfer
    // would.
    during.onLabel = [&] { app.m_bUpdateCancel = 1; };
    // A cancelled transfer returns 0 just as a finished one does, so a caller has to look at the
    // busy flag or the setup path to tell them apart.
    EXPECT_EQ(updater.DownloadUpdate(updater.UpdateBaseAddress(), &during), 0);
    EXPECT_EQ(app.m_bUpdateBusy, 1);
    EXPECT_TRUE(app.m_strSetupPath.empty());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_LT(std::filesystem::file_size(path), 4u << 20);
    EXPECT_NE(during.cancelLabel, "Finish");

    // A cancel before the transfer hands nothing over.
    site.Put("Velquor.exe", installer);
    // Set before the call, the flag gives 5, unlike the 0 of a cancel during the transfer.
    app.m_bUpdateCancel = 1;
    RecordingWizard cancelled;
    EXPECT_EQ(updater.DownloadUpdate(updater.UpdateBaseAddress(), &cancelled), 5);
    EXPECT_EQ(app.m_bUpdateBusy, 1);
    app.m_bUpdateCancel = 1;
}

TEST(UpdateDownload, ABodyOverItsLimitIsRefused) {
    UpdateSite site;
    ASSERT_TRUE(site.server->Running());
    site.Put("big.bin", std::string(50000, 'x'));
    std::string url = site.server->Address() + "/upgrade/Velquor/big.bin";
    TempDir out;
    // The body has 50000 bytes against a limit of 20000, so the download must end as too large and
    // not pass off a shortened file as complete.
    HttpResult r = HttpDownload(url, out / "big.bin", 20000, {});
    EXPECT_EQ(r.failure, HttpFailure::TooLarge);
    std::string body;
    EXPECT_EQ(HttpGet(url, body, 1000).failure, HttpFailure::TooLarge);
    // With the last argument true, the limit cuts instead of refusing: the call succeeds and the
    // body holds exactly the first 1000 bytes.
    EXPECT_TRUE(HttpGet(url, body, 1000, true).Ok());
    EXPECT_EQ(body.size(), 1000u);
    // The length is that of the whole file, which lets a caller know the size before fetching the
    // body.
    EXPECT_EQ(HttpContentLength(url), std::optional<std::uint64_t>(50000));
}
