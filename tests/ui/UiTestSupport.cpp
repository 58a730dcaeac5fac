#include "UiTestSupport.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <thread>

#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/LogDetail.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/Pickers.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"
#include "ui/VelquorWxApp.h"

namespace velquor::uitest {

namespace fs = std::filesystem;

namespace {
class ModalTracker;
ModalTracker& Tracker();
}  // namespace

CMainFrame* Frame() {
    static CMainFrame* frame = nullptr;
    if (!frame) {
        Tracker();
        frame = StartUi(false);
        PumpFor(std::chrono::milliseconds(300));
    }
    return frame;
}

void ResetFrame() {
    CVelquorApp& app = TheApp();
    PumpUntil([&] { return app.m_bIdle == 1; }, std::chrono::seconds(30));
    app.m_bStop = 0;
    app.m_bIdle = 1;
    app.m_bSaving = 0;
    app.m_strMessage.clear();
    app.m_nRecordCount = 0;
    app.m_arrPreviewRow.clear();
    app.m_pRecoverThread = nullptr;
}

void PumpFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        TheApp().PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        TheApp().PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ModalDriver::ModalDriver(Match match, Action action) : m_match(std::move(match)), m_action(std::move(action)) {
    Start(50);
}

ModalDriver::~ModalDriver() { Stop(); }

void ModalDriver::Notify() {
    if (m_done) return;
    wxDialog* dlg = ActiveModal();
    if (!dlg || !m_match(dlg)) return;
    // Seen on two ticks in a row: it had time to be mapped and painted before it is driven.
    if (!dlg->IsShown()) return;
    if (m_seen != dlg) {
        m_seen = dlg;
        return;
    }
    m_done = true;
    Stop();
    m_action(dlg);
}

void ScanBinaryLogsOf(CMainFrame* frame, const fs::path& data) {
    CVelquorApp& app = TheApp();
    const std::string folder = data.string();
    SetFolderPicker([folder](wxWindow*, const PickRequest&) -> std::optional<wxString> { return U(folder); });
    ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                       [](wxDialog* d) {
                           auto* dlg = static_cast<CSelectFile*>(d);
                           dlg->m_btnBrowse->Click();
                           dlg->m_btnAnalyze->Click();
                       });
    ModalDriver logs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                     [&](wxDialog* d) {
                         auto* dlg = static_cast<CLogDetailDlg*>(d);
                         if (dlg->m_chkRedo) dlg->m_chkRedo->SetValue(false);
                         dlg->m_chkBinary->SetValue(true);
                         dlg->UpdateStartButton();
                         dlg->m_btnStart->Click();
                     });
    ModalDriver done([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                     [&](wxDialog* d) { static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click(); });
    frame->OnDbFileOpen();
    ASSERT_TRUE(PumpUntil([&] { return done.Done() && app.m_bIdle == 1; }, std::chrono::seconds(60)))
        << "the scan did not end";
}

namespace {

// Every modal dialog as it is entered and left, the desktop's native file and folder choosers included (those
// are not among wx's top-level windows).
class ModalTracker : public wxModalDialogHook {
public:
    std::vector<wxDialog*> open;

protected:
    int Enter(wxDialog* dialog) override {
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        auto it = std::find(open.rbegin(), open.rend(), dialog);
        if (it != open.rend()) open.erase(std::next(it).base());
    }
};

ModalTracker& Tracker() {
    static ModalTracker* tracker = [] {
        auto* t = new ModalTracker;
        t->Register();
        return t;
    }();
    return *tracker;
}

}  // namespace

wxDialog* ActiveModal() {
    const auto& open = Tracker().open;
    return open.empty() ? nullptr : open.back();
}

namespace {

// Reads a rectangle of the X display as it is now. wx on GTK 3 cannot read the screen back (a blit from its
// screen DC gives an old picture), so the test asks the X server itself, through the libX11 the toolkit has
// already loaded.
wxImage GrabScreen(const wxRect& r) {
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) x11 = ::dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11 || r.width <= 0 || r.height <= 0) return {};
    auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
    auto get = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        ::dlsym(x11, "XGetImage"));
    auto root = reinterpret_cast<Window (*)(Display*, int)>(::dlsym(x11, "XRootWindow"));
    auto screen = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XDefaultScreen"));
    if (!open || !close || !get || !root || !screen) return {};
    Display* d = open(nullptr);
    if (!d) return {};
    wxImage result;
    if (XImage* img = get(d, root(d, screen(d)), r.x, r.y, unsigned(r.width), unsigned(r.height), ~0UL, ZPixmap)) {
        result.Create(r.width, r.height, false);
        auto shift = [](unsigned long mask) {
            int s = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++s;
            }
            return s;
        };
        int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                unsigned long p = img->f.get_pixel(img, x, y);
                result.SetRGB(x, y, static_cast<unsigned char>((p & img->red_mask) >> rs),
                              static_cast<unsigned char>((p & img->green_mask) >> gs),
                              static_cast<unsigned char>((p & img->blue_mask) >> bs));
            }
        img->f.destroy_image(img);
    }
    close(d);
    return result;
}

}  // namespace

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
    if (!window) return {};
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);  // the enable and check states, as idle time would set them
    window->Refresh();
    window->Update();
    PumpFor(std::chrono::milliseconds(250));
    fs::path dir;
    if (const char* env = std::getenv("VELQUOR_SCREENSHOT_DIR"); env && *env) {
        dir = env;
    } else {
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path().parent_path() / "screenshots"
                    : fs::path("screenshots");
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    wxRect r = window->GetScreenRect();
    wxImage image = GrabScreen(r);
    if (!image.IsOk()) return {};
    fs::path file = dir / (name + ".png");
    if (!image.SaveFile(file.string(), wxBITMAP_TYPE_PNG)) return {};
    return file.string();
}

}  // namespace velquor::uitest
