// The start of the window test program: a wx application on the (virtual) display, an active event loop that
// the tests pump, and the GoogleTest run. It is weak, so that a fuller start of the ui suite takes its place.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "ui/UiBridge.h"

__attribute__((weak)) int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "no display for the window tests\n");
        return 1;
    }
    wxTheApp->SetAppName("Velquor");
    wxTheApp->CallOnInit();
    velquor::InstallUiMessagePump();
    int rc = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        rc = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
