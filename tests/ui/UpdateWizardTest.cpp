/*
 * Drives the main window's update command against a local HTTP server and checks what the user
 * sees and what is left on disk. A test puts a version file, and where needed a signed installer,
 * into the served folder, sets up its ModalDrivers, and then calls the frame. That order matters:
 * the command blocks in modal dialogs, so a driver made afterwards would come too late to answer
 * them. The drivers leave what they saw in local variables, which are checked once the command has
 * returned. The application object and the updater are shared by the whole process, so the fixture
 * sets their state before a test and puts it back after it.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <wx/checkbox.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "platform/WorkFolder.h"
#include "ui/Controls.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/ShellOpen.h"
#include "update/AutoUpdater.h"
#include "ui/UpdateWizard.h"

using namespace velquor;
using namespace velquor::test;
using namespace std::chrono_literals;

namespace {

// The update server of these tests: a version file, an installer signed with a fresh key, and the settings
// that name the server and the key. The process's updater reads this store while the fixture lives.
class UpdateWizard : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        std::filesystem::create_directories(served / "upgrade" / "Velquor");
        server = std::make_unique<uitest::LocalHttpServer>(served);
        ASSERT_TRUE(server->Running());
        for (auto [name, value] : {std::pair<const char*, std::string>{"ExeName", "Velquor"},
                                   {"Version", "2.0.1.5"},
                                   {"UpdateServer", server->Address()}})
            store.Set(SettingsScope::Machine, kProductKey, name, value);
        // The updater keeps a pointer to this fixture's member, so TearDown has to take it away
        // before the store is destroyed.
        TheAutoUpdater().SetStore(&store);
        // Links are recorded instead of opened, and the true reports success to the caller. The
        // lambda holds this, which is why the old opener must come back before the fixture goes.
        oldOpener = SetShellOpener([this](const std::string& t) {
            opened.push_back(t);
            return true;
        });
        CVelquorApp& app = TheApp();
        // 1 means that no installer waits to be handed over; a finished download turns it to 0.
        // The cancel flag also rests at 1.
        app.m_bUpdateBusy = 1;
        app.m_bUpdateCancel = 1;
        app.m_strSetupPath.clear();
    }
    void TearDown() override {
        // The order matters: the cancel flag lets a running transfer stop early, the join waits
        // for the thread, and after that the store it reads can be detached.
        TheApp().m_bUpdateCancel = 1;
        TheAutoUpdater().JoinUpdateThread();
        TheAutoUpdater().SetStore(nullptr);
        SetShellOpener(oldOpener);
        uitest::ResetFrame();
    }
    void Put(const std::string& name, const std::string& bytes) { WriteFile(served / "upgrade" / "Velquor" / name, bytes); }
    // Each call makes a new key and overwrites UpdateKey, so only the installer put last matches
    // the settings. The signature is served as its 64 raw bytes, not as hex.
    void PutSignedInstaller(const std::string& data) {
        EVP_PKEY* key = nullptr;
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_keygen(kctx, &key);
        EVP_PKEY_CTX_free(kctx);
        unsigned char pub[32], sig[64];
        size_t publen = 32, siglen = 64;
        EVP_PKEY_get_raw_public_key(key, pub, &publen);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so the digest must be null and the data is signed in a
        // single call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &siglen, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        Put("Velquor.exe", data);
        Put("Velquor.exe.sig", std::string(reinterpret_cast<char*>(sig), siglen));
        store.Set(SettingsScope::Machine, kProductKey, "UpdateKey", ToHex(pub, publen));
    }

    CMainFrame* frame = nullptr;
    // The members below are built from dir, so it has to stay above them; being destroyed after
    // them, it also outlives the server that serves from it.
    TempDir dir;
    std::filesystem::path served = dir / "www";
    SettingsStore store{dir / "machine.ini", dir / "user.ini"};
    std::unique_ptr<uitest::LocalHttpServer> server;
    std::vector<std::string> opened;
    ShellOpener oldOpener;
};

template <class T>
bool IsA(wxDialog* d) {
    return dynamic_cast<T*>(d) != nullptr;
}

// The box's text as one line: the box wraps long texts.
wxString Flat(wxString s) {
    // A line break becomes a space, so "Download\ncompleted." is found as "Download completed."; a
    // leading break becomes a space that Strip then removes.
    s.Replace("\n", " ");
    return s.Strip(wxString::both);
}

bool BoxSays(wxDialog* d, const char* text) {
    // Another kind of dialog gives null and so no match, which lets this run on whatever modal
    // dialog is up.
    auto* box = dynamic_cast<CUserMessageDlg*>(d);
    return box && Flat(box->Text()).Contains(text);
}

void Press(wxWindow* dlg, int id) {
    // An id that is not there, or a control of another class, is passed over without a failure;
    // the test then notices by its own checks.
    if (auto* b = wxDynamicCast(dlg->FindWindow(id), MyMFCButton)) b->Click();
}

}  // namespace

TEST_F(UpdateWizard, AnOfferedUpdateIsDownloadedWithProgressAndTheVerifiedInstallerIsShownNotRun) {
    Put("Velquor.txt", "2.0.2.0 Fixes\n");
    std::string installer(20000, 'I');
    PutSignedInstaller(installer);
    CVelquorApp& app = TheApp();

    wxString offer;
    bool nextShown = false;
    // This matches the wizard on whatever page it is, but a driver acts once, so it takes the
    // first page and leaves the later one to finish.
    uitest::ModalDriver next([](wxDialog* d) { return IsA<CUpdateNewWizard>(d); }, [&](wxDialog* d) {
        auto* w = static_cast<CUpdateNewWizard*>(d);
        offer = w->ResultText();
        nextShown = w->FindWindow(wxID_OK)->IsShown();
        uitest::SaveScreenshot(w, "update-wizard-offer");
        Press(w, wxID_OK);
    });
    uitest::ModalDriver completed([](wxDialog* d) { return BoxSays(d, "Download completed."); },
                                  [&](wxDialog* d) { Press(d, wxID_OK); });
    bool onDownloadPage = false;
    uitest::ModalDriver finish(
        [&](wxDialog* d) {
            // The wizard's Cancel button becomes Finish after the download. Waiting for the
            // completed box, the enabled state and the label keeps this driver from cancelling the
            // offer page or the running transfer.
            auto* b = IsA<CUpdateNewWizard>(d) ? d->FindWindow(wxID_CANCEL) : nullptr;
            return completed.Done() && b && b->IsEnabled() && b->GetLabel() == "Finish";
        },
        [&](wxDialog* d) {
            onDownloadPage = static_cast<CUpdateNewWizard*>(d)->OnDownloadPage();
            uitest::SaveScreenshot(d, "update-wizard-finish");
            Press(d, wxID_CANCEL);
        });
    wxString told;
    // The match is looser than the text expected below, so a box with another verdict on the
    // signature is still closed and shows up as a failed check.
    uitest::ModalDriver where([](wxDialog* d) { return BoxSays(d, "signature check"); }, [&](wxDialog* d) {
        told = Flat(static_cast<CUserMessageDlg*>(d)->Text());
        Press(d, wxID_OK);
    });
    frame->OnBtnUpdate();
    EXPECT_EQ(app.m_nUpdateKind, 1);
    EXPECT_EQ(offer, "A new update 2.0.2.0 is available. Click Next to proceed further.");
    EXPECT_TRUE(nextShown);
    EXPECT_TRUE(completed.Done());
    EXPECT_TRUE(onDownloadPage);
    ASSERT_TRUE(where.Done());
    EXPECT_TRUE(told.Contains("passed its signature check")) << told;
    EXPECT_TRUE(told.Contains("Velquor.exe"));
    EXPECT_TRUE(opened.empty());  // nothing is started
}

TEST_F(UpdateWizard, AnInstallerThatFailsItsSignatureIsRemoved) {
    Put("Velquor.txt", "3.0.0.0 Big\n");
    // This writes installer, signature and key together, so the replacement below must come after
    // it; the other way round the good bytes would win.
    PutSignedInstaller("the signed bytes");
    Put("Velquor.exe", "other bytes");  // what arrives is not what was signed
    wxString offer;
    uitest::ModalDriver next([](wxDialog* d) { return IsA<CUpdateNewWizard>(d); }, [&](wxDialog* d) {
        offer = static_cast<CUpdateNewWizard*>(d)->ResultText();
        Press(d, wxID_OK);
    });
    uitest::ModalDriver completed([](wxDialog* d) { return BoxSays(d, "Download completed."); },
                                  [&](wxDialog* d) { Press(d, wxID_OK); });
    uitest::ModalDriver finish(
        [&](wxDialog* d) {
            auto* b = IsA<CUpdateNewWizard>(d) ? d->FindWindow(wxID_CANCEL) : nullptr;
            return completed.Done() && b && b->IsEnabled() && b->GetLabel() == "Finish";
        },
        [&](wxDialog* d) { Press(d, wxID_CANCEL); });
    uitest::ModalDriver refused([](wxDialog* d) { return BoxSays(d, "did not pass"); }, [&](wxDialog* d) {
        Press(d, wxID_OK);
    });
    frame->OnBtnUpdate();
    EXPECT_EQ(offer, "A new update 3.0.0.0 is available. Click Next to proceed further.");
    EXPECT_TRUE(refused.Done());
    // The refused file must be gone from the work folder, so that it cannot be started from there
    // later.
    EXPECT_FALSE(std::filesystem::exists(ProcessWorkFolder().Path() / "Velquor.exe"));
}

TEST_F(UpdateWizard, UpToDateShowsTheWizardWithoutNextAndOtherResultsAMessage) {
    CVelquorApp& app = TheApp();
    Put("Velquor.txt", "2.0.1.5 Same\n");
    // "0" switches off the check at start-up, yet the button's own check must still open the
    // wizard.
    store.Set(SettingsScope::Machine, kProductKey, "CheckUpdate", "0");
    wxString text;
    // Both start as the opposite of what is expected, so the test fails if the driver never runs.
    bool nextShown = true, linkShown = true;
    uitest::ModalDriver cancel([](wxDialog* d) { return IsA<CUpdateNewWizard>(d); }, [&](wxDialog* d) {
        auto* w = static_cast<CUpdateNewWizard*>(d);
        text = w->ResultText();
        nextShown = w->FindWindow(wxID_OK)->IsShown();
        linkShown = w->FindWindow(wxXmlResource::GetXRCID("IDC_UPGRADE_LINK"))->IsShown();
        w->OnBnClickedOk();  // an Enter at step 1 changes nothing
        EXPECT_EQ(w->Step(), 1);
        Press(w, wxID_CANCEL);
    });
    frame->OnBtnUpdate();
    EXPECT_EQ(app.m_nUpdateKind, 9);
    EXPECT_EQ(text, "Application has all latest updates. Click 'Cancel' to close the window.");
    EXPECT_FALSE(nextShown);
    EXPECT_FALSE(linkShown);
    EXPECT_EQ(app.m_bUpdateBusy, 1);  // nothing to run
    EXPECT_EQ(app.m_bUpdateCancel, 1);

    // A null file removes the version file, and a null server stands for the running local one.
    // The rows are an empty server address, a missing version file, and a version that is not made
    // of digits.
    struct Case { const char* file; const char* server; const char* caption; const char* text; } cases[] = {
        {nullptr, "", "Internet Connection Fail", "\nConnection to server could not be established. Please try later."},
        {nullptr, nullptr, "Already Updated", "\nApplication has all latest updates."},
        {"x.y Bad\n", nullptr, "Already Updated", "\nApplication has all latest updates."},
    };
    for (const Case& c : cases) {
        // Removing a file that is already gone is no error, so two rows without a file can follow
        // each other.
        if (c.file) Put("Velquor.txt", c.file);
        else std::filesystem::remove(served / "upgrade" / "Velquor" / "Velquor.txt");
        store.Set(SettingsScope::Machine, kProductKey, "UpdateServer", c.server ? c.server : server->Address());
        wxString caption, said;
        // Any message box is accepted and closed, so a wrong one is reported by its caption and
        // text. The driver is made anew for each row because it acts once.
        uitest::ModalDriver ok([](wxDialog* d) { return IsA<CUserMessageDlg>(d); }, [&](wxDialog* d) {
            caption = static_cast<CUserMessageDlg*>(d)->Band()->Caption();
            said = static_cast<CUserMessageDlg*>(d)->Text();
            Press(d, wxID_OK);
        });
        frame->OnBtnUpdate();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(Flat(said), Flat(c.text)) << c.caption;
    }
}

TEST_F(UpdateWizard, TheCheckBoxAndTheLinksUseTheSettings) {
    CVelquorApp& app = TheApp();
    // Sets by hand what a check that found an update leaves behind, so the wizard can be opened
    // without asking the server.
    TheAutoUpdater().m_szNewVersion = "2.0.2.0";
    app.m_nUpdateKind = 1;
    store.Set(SettingsScope::Machine, kProductKey, "WhatsNew", "https://updates.example.org/new.html");
    // Just "0" clears the box; an empty or unknown value leaves it ticked.
    struct Case { const char* setting; bool checked; } cases[] = {{"0", false}, {"1", true}, {"", true}, {"yes", true}};
    for (const Case& c : cases) {
        CUpdateNewWizard wizard(frame);
        wizard.m_strCheckUpdate = c.setting;
        bool checked = !c.checked;
        uitest::ModalDriver look([](wxDialog* d) { return IsA<CUpdateNewWizard>(d); }, [&](wxDialog* d) {
            auto* box = wxDynamicCast(d->FindWindow(wxXmlResource::GetXRCID("IDC_CHECK_UPDATE")), wxCheckBox);
            checked = box->GetValue();
            // SetValue sends no event in wxWidgets, so the click handler is called directly to
            // store the new state.
            box->SetValue(!checked);
            static_cast<CUpdateNewWizard*>(d)->OnBnClickedCheckUpdate();
            static_cast<CUpdateNewWizard*>(d)->OnStnClickedUpgradePage();  // no "Update" value: nothing opens
            static_cast<CUpdateNewWizard*>(d)->OnStnClickedWhatsNew();
            Press(d, wxID_CANCEL);
        });
        wizard.DoModal();
        EXPECT_EQ(checked, c.checked) << c.setting;
        // The box was flipped, so the stored value is the opposite of the start: "0" opens
        // unticked and is saved as "1", while "yes" opens ticked and is saved as "0".
        EXPECT_EQ(store.Get(SettingsScope::Machine, kProductKey, "CheckUpdate"), c.checked ? "0" : "1");
    }
    // One entry for each of the four rows, all from the second link.
    EXPECT_EQ(opened, std::vector<std::string>(4, "https://updates.example.org/new.html"));
}

TEST_F(UpdateWizard, TheStartUpCheckRunsOnlyWhenSwitchedOnAndOffersOnlyUpdates) {
    CVelquorApp& app = TheApp();
    Put("Velquor.txt", "2.0.2.0 Fixes\n");
    // Here just "1" switches the check on: "yes" and the empty value tick the wizard's box but
    // start nothing. The last row is switched on but has no newer version to offer.
    struct Case { const char* setting; const char* file; bool wizard; } cases[] = {
        {"1", "2.0.2.0 Fixes\n", true}, {"0", "2.0.2.0 Fixes\n", false},   {"yes", "2.0.2.0 Fixes\n", false},
        {"", "2.0.2.0 Fixes\n", false}, {"1", "2.0.1.5 Same\n", false},
    };
    for (const Case& c : cases) {
        Put("Velquor.txt", c.file);
        store.Set(SettingsScope::Machine, kProductKey, "CheckUpdate", c.setting);
        app.m_nUpdateKind = 0;
        bool shown = false;
        uitest::ModalDriver cancel([](wxDialog* d) { return IsA<CUpdateNewWizard>(d); }, [&](wxDialog* d) {
            shown = true;
            Press(d, wxID_CANCEL);
        });
        frame->StartupUpdateCheck();
        // Where no wizard is due there is nothing to wait for, so events are served for a fixed
        // time to catch one that opens after the call has returned.
        uitest::PumpFor(400ms);
        EXPECT_EQ(shown, c.wizard) << c.setting << " " << c.file;
        EXPECT_EQ(app.m_bUpdateBusy, 1);
    }
}
