// The window tests run inside the wx main loop, on the UI thread, one after the other. A wx assertion fails
// the running test instead of opening a dialog that nobody would close.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "UiTestSupport.h"

namespace {

int g_result = 1;

class TestApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName("Velquor");
        SetExitOnFrameDelete(false);
        wxInitAllImageHandlers();
        CallAfter([this] {
            g_result = RUN_ALL_TESTS();
            ExitMainLoop();
        });
        return true;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "wx assertion: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
    ADD_FAILURE() << "wx assertion " << cond.utf8_str() << " " << msg.utf8_str() << " at " << file.utf8_str() << ":"
                  << line;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    // No desktop session here: keep GTK's settings in memory instead of asking for a session bus.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    // The window writes the user's settings (its look): into a folder of the test program's own, not the user's.
    char configTemplate[] = "/tmp/velquor-ui-config-XXXXXX";
    const char* config = mkdtemp(configTemplate);
    if (config) setenv("XDG_CONFIG_HOME", config, 1);
    // The windows are tested as a desktop shows them: under a window manager that maps, stacks, focuses and
    // maximises them. One is started here when the display has none.
    const int wm = velquor::uitest::StartWindowManager();
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    const int entry = wxEntry(wxArgc, wxArgv);
    velquor::uitest::StopWindowManager(wm);
    if (config) {
        std::error_code ec;
        std::filesystem::remove_all(config, ec);
    }
    if (entry != 0 && g_result == 0) return 1;
    return g_result;
}
