/*
 * Drives the main frame's help and log commands and the About box through their own handlers and
 * dialogs, while the surroundings are replaced. Addresses to open are collected in a vector,
 * settings come from two temporary ini files, and a callback answers the question for a log file
 * name. A command that shows a dialog does not return until it closes, so a ModalDriver that
 * recognises and answers the dialog has to exist before the command is called. The frame, the
 * application object and the updater are shared between tests, so what a test changes in them is
 * put back. The last test calls the About box's text functions without any window.
 */
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "ui/AboutDlg.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/ShellOpen.h"
#include "update/AutoUpdater.h"

using namespace velquor;
using namespace velquor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Gives each test a reset frame, an empty settings store and an opener that only records. The
// opener captures this fixture, so it must be taken out again before the fixture goes away.
class HelpCommands : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        TheAutoUpdater().SetStore(&store);
        oldOpener = SetShellOpener([this](const std::string& t) {
            opened.push_back(t);
            return false;  // as a desktop that cannot open it
        });
    }
    // The updater and the frame outlive the fixture. Left in place, the store pointer and the
    // callback would refer to destroyed objects, since the tests' callbacks capture their own
    // locals by reference.
    void TearDown() override {
        TheAutoUpdater().SetStore(nullptr);
        SetShellOpener(oldOpener);
        frame->m_fnAskLogPath = nullptr;
        uitest::ResetFrame();
    }
    CMainFrame* frame = nullptr;
    TempDir dir;
    // The store is built from paths in dir, so dir has to be declared before it; members are
    // constructed in declaration order and destroyed in reverse.
    SettingsStore store{dir / "machine.ini", dir / "user.ini"};
    std::vector<std::string> opened;
    ShellOpener oldOpener;
};

// Finds the button by its XRC name. A missing button, or one of another class, is passed over
// silently, and the caller notices only because the dialog stays open.
void Press(wxWindow* dlg, const char* name) {
    if (auto* b = wxDynamicCast(dlg->FindWindow(wxXmlResource::GetXRCID(name)), MyMFCButton)) b->Click();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Widens ASCII to little-endian UTF-16 without a byte order mark, the form the saved log is
// compared in: "ab" becomes the bytes 61 00 62 00. Text outside ASCII would come out wrong.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) (out += c) += '\0';
    return out;
}

}  // namespace

// The desktop's opener takes a file address as a path and would drop its part after "#": what it is handed is a
// page of the program's working folder that goes on to the whole address. The opener here is a stand-in for
// xdg-open that writes down what it was given.
TEST_F(HelpCommands, AFileAddressKeepsItsPartAfterTheHashWhenTheDesktopOpensIt) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path given = dir / "given.txt";
    // The script writes to a .part file and renames it afterwards, so given.txt appears only when
    // complete. Without the rename the wait below could end on a half-written file.
    WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + given.string() + ".part' && mv '" +
                                    given.string() + ".part' '" + given.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // Takes out the fixture's recording opener, so that ShellOpen goes through the desktop and can
    // reach the script in PATH.
    SetShellOpener(nullptr);
    const std::string address = "file:///opt/velquor/help.html#support";
    ShellOpen(address);
    const bool handed = uitest::PumpUntil([&] { return fs::exists(given); }, 10s);
    // PATH is restored before the skip and the assertions, since those can leave the test early
    // and later tests run in the same process.
    setenv("PATH", path.c_str(), 1);
    if (!handed) GTEST_SKIP() << "the desktop opened it by itself; the stand-in was not asked";
    std::string target = ReadFile(given);
    while (!target.empty() && target.back() == '\n') target.pop_back();
    if (target.rfind("file://", 0) == 0) target = wxFileName::URLToFileName(wxString::FromUTF8(target)).GetFullPath().utf8_string();
    ASSERT_TRUE(fs::is_regular_file(target)) << target;
    EXPECT_EQ(target.find('#'), std::string::npos);
    const std::string page = ReadFile(target);
    EXPECT_NE(page.find("http-equiv=\"refresh\" content=\"0; url=" + address + "\""), std::string::npos) << page;
}

TEST_F(HelpCommands, SupportKnowledgebaseAndHelpOpenWhatTheSettingsName) {
    frame->OnHelpSubmit();
    frame->OnHelpKnowledgebase();
    frame->OnHelpHelp();
    // Nothing set: the help page beside the program, Support and Knowledgebase at their parts of it; no message.
    const std::string page = "file://" + fs::read_symlink("/proc/self/exe").parent_path().string() + "/help.html";
    EXPECT_EQ(opened, (std::vector<std::string>{page + "#support", page + "#knowledgebase", page}));
    // The recording opener reports failure each time, so this also shows that a failed opening
    // brings up no dialog.
    EXPECT_EQ(uitest::ActiveModal(), nullptr);

    opened.clear();
    store.Set(SettingsScope::Machine, kProductKey, "SupTick", "https://support.example.org/ticket");
    store.Set(SettingsScope::Machine, kProductKey, "KB", "https://support.example.org/kb");
    store.Set(SettingsScope::Machine, kProductKey, "Path", "/opt/velquor");
    frame->OnHelpSubmit();
    frame->OnHelpKnowledgebase();
    frame->OnHelpHelp();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://support.example.org/ticket", "https://support.example.org/kb",
                                                "file:///opt/velquor/help.html"}));
    // A relative value is read from the install folder, a space in it written as an address has it.
    opened.clear();
    store.Set(SettingsScope::Machine, kProductKey, "Path", "/opt/my velquor");
    store.Set(SettingsScope::Machine, kProductKey, "KB", "docs/kb.html#top");
    frame->OnHelpKnowledgebase();
    EXPECT_EQ(opened, std::vector<std::string>{"file:///opt/my%20velquor/docs/kb.html#top"});
}

TEST_F(HelpCommands, ClearLogAndSaveLog) {
    COutputWnd* log = frame->m_wndOutput;
    frame->OnToolClearLog();
    // Clearing does not leave the log empty: the banner is written again as its single line.
    ASSERT_EQ(log->LineCount(), 1u);
    EXPECT_EQ(log->Line(0), "Velquor v2.0..... Analyzes MySQL Server Logs.. Log Report");
    // Only the banner and an empty tree: nothing to clear or save.
    if (!frame->GetLeftView()->ItemHasChildren(frame->GetLeftView()->GetRootItem())) {
        EXPECT_FALSE(frame->CanUseLogCommands());
    }
    log->AddLogLine("second line", 0);
    EXPECT_TRUE(frame->CanUseLogCommands());
    // While the application is busy the commands are unavailable even though there is text to
    // save; the flag goes back to 1 for the steps that follow.
    TheApp().m_bIdle = 0;
    EXPECT_FALSE(frame->CanUseLogCommands());
    TheApp().m_bIdle = 1;

    // A typed name gets ".log"; ".LOG" stays; another extension gets ".log" after it.
    struct Case { const char* typed; const char* written; } cases[] = {
        {"report", "report.log"}, {"report.LOG", "report.LOG"}, {"report.txt", "report.txt.log"}};
    for (const Case& c : cases) {
        frame->m_fnAskLogPath = [&] { return wxString((dir / c.typed).string()); };
        frame->OnToolSaveLog();
        EXPECT_EQ(ReadWholeFile(dir / c.written), Utf16(log->GetLogText())) << c.typed;
    }

    // An existing file: No asks for another name, Yes overwrites.
    int asked = 0;
    std::vector<wxString> answers = {(dir / "report").string(), (dir / "other").string()};
    // The third question gets an empty name, which ends the asking. Without it, a save that kept
    // refusing names would run past the end of the answers.
    frame->m_fnAskLogPath = [&] { return asked < 2 ? answers[asked++] : wxString(); };
    uitest::ModalDriver no([](wxDialog* d) { return dynamic_cast<CFileExist*>(d) != nullptr; },
                           [](wxDialog* d) { uitest::PressKey(d, WXK_ESCAPE); });
    WriteFile(dir / "report.log", "old");
    frame->OnToolSaveLog();
    EXPECT_TRUE(no.Done());
    // The first answer, "report", becomes report.log, which exists; Escape counts as No, so the
    // question comes again and "other" is written instead.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadWholeFile(dir / "report.log"), "old");
    EXPECT_EQ(ReadWholeFile(dir / "other.log"), Utf16(log->GetLogText()));

    frame->m_fnAskLogPath = [&] { return wxString((dir / "report").string()); };
    uitest::ModalDriver yes([](wxDialog* d) { return dynamic_cast<CFileExist*>(d) != nullptr; },
                            [](wxDialog* d) { Press(d, "wxID_OK"); });
    frame->OnToolSaveLog();
    EXPECT_TRUE(yes.Done());
    EXPECT_EQ(ReadWholeFile(dir / "report.log"), Utf16(log->GetLogText()));
    frame->OnToolClearLog();
}

TEST_F(HelpCommands, SaveLogRefusesTheAnalysedFolders) {
    COutputWnd* log = frame->m_wndOutput;
    log->AddLogLine("a line to save", 0);
    CVelquorApp& app = TheApp();
    // Both folders live in the shared application object, so the old values are kept and put back
    // at the end of the test.
    const std::string oldData = app.m_strDataFolder, oldBinlog = app.m_strBinlogFolder;
    std::filesystem::create_directories(dir / "data" / "db");
    std::filesystem::create_directories(dir / "binlogs");
    app.m_strDataFolder = (dir / "data").string();
    app.m_strBinlogFolder = (dir / "binlogs").string();

    // Each refused place is answered with a message and the question again; the file goes only where allowed.
    for (const char* refused : {"data/report", "data/db/report.log", "binlogs/report", "binlogs/../data/x"}) {
        int asked = 0;
        std::vector<wxString> answers = {(dir / refused).string(), (dir / "allowed").string()};
        frame->m_fnAskLogPath = [&] { return asked < 2 ? answers[asked++] : wxString(); };
        std::string shown;
        uitest::ModalDriver ok([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                               [&](wxDialog* d) {
                                   // The text is taken while the dialog is still open, from the
                                   // application object where the message is kept.
                                   shown = app.m_strMessage;
                                   static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
                               });
        frame->OnToolSaveLog();
        EXPECT_TRUE(ok.Done()) << refused;
        EXPECT_EQ(shown, "Choose a file outside the analysed MySQL folders.") << refused;
        EXPECT_EQ(asked, 2) << refused;
        EXPECT_EQ(ReadWholeFile(dir / "allowed.log"), Utf16(log->GetLogText())) << refused;
        // Removed so that the next round finds no allowed.log; otherwise the overwrite question
        // would come up, and this driver does not answer it.
        std::filesystem::remove(dir / "allowed.log");
    }
    // Seeing the message is not enough: these checks show that no refused name left a file behind,
    // with or without the added ".log".
    EXPECT_TRUE(std::filesystem::is_empty(dir / "data" / "db"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "binlogs"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "report.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "x.log"));

    app.m_strDataFolder = oldData;
    app.m_strBinlogFolder = oldBinlog;
    frame->OnToolClearLog();
}

TEST_F(HelpCommands, TheAboutBoxShowsVersionSystemAndTheAgreement) {
    store.Set(SettingsScope::Machine, kProductKey, "Version", "2.0.1.5");
    store.Set(SettingsScope::Machine, kProductKey, "SupLink", "mailto:support@example.org");
    store.Set(SettingsScope::Machine, kProductKey, "Path", dir.Path().string());
    // Mixes both line endings and leaves the last line open. The viewer is expected to show each
    // line ended by a single newline, including the last.
    WriteFile(dir / "eula.dat", "Line one\r\nLine two\nLast line without end");

    wxString version, osName, osVersion, agreement;
    bool purple = false, eulaStayed = false;
    // This driver has to exist before the About box opens, because the agreement is shown from
    // inside the other driver's action, as a second modal dialog above the first.
    uitest::ModalDriver eula([](wxDialog* d) { return dynamic_cast<CEula*>(d) != nullptr; }, [&](wxDialog* d) {
        agreement = static_cast<CEula*>(d)->Text();
        // Keys do nothing here: only OK closes the viewer.
        for (int key : {WXK_ESCAPE, WXK_RETURN, WXK_TAB}) uitest::PressKey(d, key);
        // Close would normally end a modal dialog, so the check after it shows that this viewer
        // refuses the request and still waits for its own button.
        d->Close();
        eulaStayed = d->IsModal() && d->IsShown();
        uitest::SaveScreenshot(d, "eula");
        Press(d, "IDC_EULA_OK");
    });
    uitest::ModalDriver about([](wxDialog* d) { return dynamic_cast<CAboutDlg*>(d) != nullptr; }, [&](wxDialog* d) {
        auto* box = static_cast<CAboutDlg*>(d);
        version = box->RowText("IDC_VERSION");
        osName = box->RowText("IDC_OS_NAME");
        osVersion = box->RowText("IDC_OS_VERSION");
        uitest::SaveScreenshot(d, "about-box");
        box->OnSupportLink();
        auto* link = wxDynamicCast(d->FindWindow(wxXmlResource::GetXRCID("IDC_SUPPORT_LINK")), wxStaticText);
        // Both the visited flag and the colour on screen are checked, since either could change
        // without the other.
        purple = box->SupportVisited() && link->GetForegroundColour() == wxColour(128, 0, 128);
        box->OnViewLicense();
        Press(d, "wxID_OK");
    });
    // Returns only after the About driver has pressed OK, so the captured locals are filled by the
    // time they are checked.
    frame->OnAppAbout();
    EXPECT_TRUE(about.Done());
    EXPECT_EQ(version, ": 2.0.1.5");
    EXPECT_TRUE(osName.StartsWith(": ") && osName.size() > 2) << osName;
    // The system differs between machines, so only the shape is checked, such as ": 6. 1.0" with
    // its blank after the first dot.
    EXPECT_TRUE(osVersion.Matches(": *. *.*")) << osVersion;
    EXPECT_TRUE(purple);  // even though the desktop could not open it
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:support@example.org"});
    EXPECT_TRUE(eula.Done());
    EXPECT_TRUE(eulaStayed);
    EXPECT_EQ(agreement, "Line one\nLine two\nLast line without end\n");
}

TEST(AboutBox, SystemNameAndVersionRows) {
    // When both names are present and the pretty one is long enough, it wins, and its quotes are
    // removed.
    EXPECT_EQ(CAboutDlg::SystemName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", true),
              "Debian GNU/Linux 12 (bookworm)");
    // "Arch" has four characters, so NAME is used instead. "Fedora" below, with six, is also too
    // short, and without a NAME line the result is empty.
    EXPECT_EQ(CAboutDlg::SystemName("PRETTY_NAME=Arch\nNAME=Arch Linux\n", true), "Arch Linux");  // under 7
    EXPECT_EQ(CAboutDlg::SystemName("PRETTY_NAME=\"Fedora\"\n", true), "");
    EXPECT_EQ(CAboutDlg::SystemName("", false), "Error");
    // The release is split at its dots and what follows the third number is dropped:
    // "6.1.0-18-amd64" gives 6, 1 and 0. Numbers that are not there count as 0, as the empty
    // release shows.
    EXPECT_EQ(CAboutDlg::SystemVersion("6.1.0-18-amd64"), "6. 1.0");
    EXPECT_EQ(CAboutDlg::SystemVersion("5.10.209"), "5. 10.209");
    EXPECT_EQ(CAboutDlg::SystemVersion(""), "0. 0.0");
}
