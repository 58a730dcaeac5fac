/*
 * Gives the window tests one shared main window and the means to drive it: pumping events,
 * answering modal dialogs, clicking, reading trees and lists, and taking pictures of the screen.
 * The tests hold the UI thread, so queued events wait until a helper pumps the loop. A call that
 * shows a modal dialog returns once the dialog has closed, so a ModalDriver has to exist before
 * that call; its timer finds the dialog through the tracker's stack. The frame and the app's state
 * outlive a test, and ForgetScan and ResetFrame bring them back in between. Questions about the X
 * display itself go to libX11.
 */
#include "UiTestSupport.h"

#include "TestSupport.h"

// Before the X11 headers, whose macros (Status, None) would clash with the engine's names.
#include "app/Engine.h"
#include "app/SelectionReset.h"
#include "app/VelquorApp.h"

#include <sys/prctl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/uiaction.h>
#include <wx/radiobut.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
#include <thread>

#include "ui/Controls.h"
#include "ui/LogDetail.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/Pickers.h"
#include "ui/SaveAsDlg.h"
#include "ui/SaveAsDlgModel.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"
#include "ui/VelquorWxApp.h"

namespace velquor::uitest {

namespace fs = std::filesystem;

namespace {
// Declared ahead of its definition further down, so that Frame() can have the tracker registered
// before the first window exists.
class ModalTracker;
ModalTracker& Tracker();
}  // namespace

// The window is made on the first call and shared by later ones. The tracker comes first because
// it knows just the dialogs entered after its registration; the 300 ms let the new window be
// mapped and painted.
CMainFrame* Frame() {
    static CMainFrame* frame = nullptr;
    if (!frame) {
        Tracker();
        frame = StartUi(false);
        PumpFor(std::chrono::milliseconds(300));
    }
    return frame;
}

// Waits for the app to be idle before touching its fields, so they are not reset under work still
// running. The wait is bounded at 30 seconds, and the fields are set after it either way.
void ResetFrame() {
    CVelquorApp& app = TheApp();
    PumpUntil([&] { return app.m_bIdle == 1; }, std::chrono::seconds(30));
    app.m_bStop = 0;
    app.m_bIdle = 1;
    app.m_bSaving = 0;
    app.m_strMessage.clear();
    app.m_nRecordCount = 0;
    app.m_pRecoverThread = nullptr;
}

// Handles waiting events for the whole of the given time, with a 5 ms sleep per round so the loop
// does not take a full processor. A time of zero pumps nothing.
void PumpFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        TheApp().PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The condition is tested before the clock, so one that already holds returns true without
// pumping, even with a zero timeout, and the last pump still counts. The deadline is looked at
// between pumps: a handler that runs long delays the answer past it.
bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        TheApp().PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Looks for its dialog every 50 ms. The timer keeps firing inside the dialog's own event loop,
// while the code that opened the dialog is still waiting for it.
ModalDriver::ModalDriver(Match match, Action action) : m_match(std::move(match)), m_action(std::move(action)) {
    Start(50);
}

ModalDriver::~ModalDriver() { Stop(); }

// One tick: takes the innermost modal dialog and drives it if it is the one waited for. A dialog
// that does not match is left alone, so several drivers can wait side by side, each for its own.
void ModalDriver::Notify() {
    if (m_done) return;
    wxDialog* dlg = ActiveModal();
    if (!dlg || !m_match(dlg)) return;
    // Seen on two ticks in a row: it had time to be mapped and painted before it is driven.
    if (!dlg->IsShown()) return;
    // The first tick on a dialog just remembers it; one first seen at 50 ms is driven at 100 ms.
    if (m_seen != dlg) {
        m_seen = dlg;
        return;
    }
    // Marked and stopped before the action runs: the action may close the dialog or pump events
    // itself, and a further tick would then drive the dialog a second time.
    m_done = true;
    Stop();
    m_action(dlg);
}

// Runs a whole scan through the real dialogs: folder selection, choice of logs, closing message.
// The three drivers are set up first, because OnDbFileOpen leads into modal dialogs that they have
// to answer.
void ScanLogsOf(CMainFrame* frame, const fs::path& data, ScanChoice choice, ScanSaid* said,
                std::chrono::seconds timeout) {
    CVelquorApp& app = TheApp();
    const std::string folder = data.string();
    // The folder is captured by value, since the picker stays installed after this function
    // returns, until ForgetScan takes it away.
    SetFolderPicker([folder](wxWindow*, const PickRequest&) -> std::optional<wxString> { return U(folder); });
    ScanSaid seen;
    ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                       [](wxDialog* d) {
                           // The match has already checked the type, so the static cast holds.
                           // Browse comes before Analyze, as the folder is to come from the picker
                           // set above.
                           auto* dlg = static_cast<CSelectFile*>(d);
                           dlg->m_btnBrowse->Click();
                           dlg->m_btnAnalyze->Click();
                       });
    ModalDriver logs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                     [&](wxDialog* d) {
                         auto* dlg = static_cast<CLogDetailDlg*>(d);
                         // Read while the dialog is still up; Start ends this step.
                         seen.binaryCount = dlg->BinaryCountText();
                         if (dlg->m_chkRedo) dlg->m_chkRedo->SetValue(false);
                         if (dlg->m_chkBinary) dlg->m_chkBinary->SetValue(choice.binary);
                         if (dlg->m_chkGeneral) dlg->m_chkGeneral->SetValue(choice.general);
                         // Setting a check box from code sends no click event, so the Start button
                         // has to be brought up to date by hand before it is pressed.
                         dlg->UpdateStartButton();
                         dlg->m_btnStart->Click();
                     });
    ModalDriver done([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                     [&](wxDialog* d) {
                         seen.doneText = static_cast<CUserMessageDlg*>(d)->Text();
                         static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
                     });
    frame->OnDbFileOpen();
    // Both are needed: the closing message answered and the app idle again, so the caller does not
    // look at results while work goes on.
    const bool ended = PumpUntil([&] { return done.Done() && app.m_bIdle == 1; }, timeout);
    // Handed over before the assertion, so the caller has what was seen even after a timeout. A
    // failed ASSERT leaves this function alone; the caller carries on.
    if (said) *said = seen;
    ASSERT_TRUE(ended) << "the scan did not end";
}

void ScanBinaryLogsOf(CMainFrame* frame, const fs::path& data) { ScanLogsOf(frame, data); }

// Lays out a folder with one binary log, its index and a 512-byte redo file of zeros. The folder
// must not hold a binlog.000001 yet: copy_file throws when its target exists.
void MakeBinlogDataFolder(const fs::path& log, const fs::path& data) {
    fs::create_directories(data);
    fs::copy_file(log, data / "binlog.000001");
    std::ofstream(data / "binlog.index", std::ios::binary) << "./binlog.000001\n";
    std::ofstream(data / "ib_logfile0", std::ios::binary) << std::string(512, '\0');
}

// Undoes a scan. ResetFrame comes before the lists are cleared because it waits for the app to be
// idle.
void ForgetScan(CMainFrame* frame) {
    SetFolderPicker(nullptr);
    ResetFrame();
    CVelquorApp& app = TheApp();
    app.m_arrRedoLogs.clear();
    app.m_arrBinaryLogs.clear();
    app.m_arrGeneralLogs.clear();
    app.m_strSelectedPath.clear();
    app.m_strGeneralLog.clear();
    frame->ResetViews();
    // The scan's choices, view flags, results and engine go as the next Select makes them go; the next test
    // makes its own engine.
    ResetForNewSelection(app);
    // The engine goes last, after the reset that still works on the app. The pointer is cleared so
    // that a second call deletes null, which does nothing.
    delete app.m_pEngine;
    app.m_pEngine = nullptr;
}

// Looks at direct children, not deeper, and compares the whole label. With equal labels the first
// one wins; an invalid parent or no match gives an invalid id.
wxTreeItemId TreeChild(const wxTreeCtrl& tree, const wxTreeItemId& parent, const std::string& text) {
    if (!parent.IsOk()) return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk(); c = tree.GetNextChild(parent, cookie))
        if (tree.GetItemText(c).utf8_string() == text) return c;
    return wxTreeItemId();
}

// The path starts below the root, whose own label is not part of it: {"db", "table"} is the child
// "table" of the root's child "db". An empty path gives the root, and a missing step an invalid
// id.
wxTreeItemId TreePath(const wxTreeCtrl& tree, const std::vector<std::string>& path) {
    wxTreeItemId cur = tree.GetRootItem();
    for (const std::string& p : path) {
        if (!cur.IsOk()) return cur;
        cur = TreeChild(tree, cur, p);
    }
    return cur;
}

std::vector<std::string> TreeTexts(const wxTreeCtrl& tree, const wxTreeItemId& parent) {
    std::vector<std::string> out;
    if (!parent.IsOk()) return out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk(); c = tree.GetNextChild(parent, cookie))
        out.push_back(tree.GetItemText(c).utf8_string());
    return out;
}

// Searches depth first, the starting item included, so a match deep under the first child is found
// before the second child itself.
wxTreeItemId FindTreeLabel(const wxTreeCtrl& tree, const wxTreeItemId& from, const wxString& text) {
    if (!from.IsOk()) return wxTreeItemId();
    if (tree.GetItemText(from) == text) return from;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(from, cookie); c.IsOk(); c = tree.GetNextChild(from, cookie))
        if (wxTreeItemId hit = FindTreeLabel(tree, c, text); hit.IsOk()) return hit;
    return wxTreeItemId();
}

// Cells are addressed as out[row][column], in the order of the list's items and column indexes.
std::vector<std::vector<std::string>> ListRows(wxListCtrl& list) {
    std::vector<std::vector<std::string>> out;
    for (long i = 0; i < list.GetItemCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < list.GetColumnCount(); ++c) row.push_back(list.GetItemText(i, c).utf8_string());
        out.push_back(row);
    }
    return out;
}

// The point is in the window's client coordinates, the simulator works in screen coordinates. This
// moves the real pointer, so the window must be visible and uncovered there. The pause lets the
// motion be handled before the click.
void ClickAt(wxWindow* window, const wxPoint& point) {
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(point));
    PumpFor(std::chrono::milliseconds(50));
    sim.MouseClick();
}

// EnsureVisible opens closed parents and scrolls, and the tree needs a moment to settle before its
// rectangles are right.
bool ClickTreeLabel(wxTreeCtrl& tree, const wxTreeItemId& item) {
    tree.EnsureVisible(item);
    PumpFor(std::chrono::milliseconds(100));
    wxRect label;
    // With true the rectangle covers the label alone, so the click misses the expander and the
    // icon. A label at x 40, y 100, 20 high is clicked at (43, 110).
    if (!tree.GetBoundingRect(item, label, true)) return false;
    ClickAt(&tree, wxPoint(label.x + 3, label.y + label.height / 2));
    return true;
}

namespace {

// Every modal dialog as it is entered and left, the desktop's native file and folder choosers included (those
// are not among wx's top-level windows).
class ModalTracker : public wxModalDialogHook {
public:
    // Used as a stack: the innermost dialog is last.
    std::vector<wxDialog*> open;

protected:
    // wxID_NONE lets the dialog be shown as usual; another value would be taken as its result,
    // without showing it.
    int Enter(wxDialog* dialog) override {
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        // Searched from the back, as the innermost dialog normally leaves first. A reverse
        // iterator's base() is one element further on, hence std::next: for the last of two
        // dialogs base() is the end, and the next one's base() is index 1.
        auto it = std::find(open.rbegin(), open.rend(), dialog);
        if (it != open.rend()) open.erase(std::next(it).base());
    }
};

// Made and registered once and not deleted, so it keeps following dialogs until the process ends.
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
    // RTLD_NOLOAD gives the copy already in the process; loading it is the fallback.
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
    // A connection of its own, so these requests do not mix with the toolkit's.
    Display* d = open(nullptr);
    if (!d) return {};
    wxImage result;
    if (XImage* img = get(d, root(d, screen(d)), r.x, r.y, unsigned(r.width), unsigned(r.height), ~0UL, ZPixmap)) {
        result.Create(r.width, r.height, false);
        // Counts the zero bits below a colour mask: 0xff0000 gives 16, 0xff00 gives 8, 0xff gives
        // 0. The test for zero keeps an empty mask from looping forever.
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
                // Read through the image's own function table, which needs no linking against
                // libX11. With the masks above, pixel 0x336699 becomes 0x33, 0x66, 0x99.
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

// Hands the event straight to the window, whatever has the keyboard focus; the handlers have run
// when this returns.
void PressKey(wxWindow* window, int key) {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = key;
    e.SetEventObject(window);
    window->ProcessWindowEvent(e);
}

// Sends the control's command event without the pointer. A radio button is set first, because
// SetValue sends no event and a handler would otherwise still read the old choice.
void ClickControl(wxWindow* control) {
    ASSERT_NE(control, nullptr);
    wxEventType type = wxEVT_BUTTON;
    if (auto* r = dynamic_cast<wxRadioButton*>(control)) {
        r->SetValue(true);
        type = wxEVT_RADIOBUTTON;
    }
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(1);
    control->GetEventHandler()->ProcessEvent(event);
}

void AnswerSaveIntoServer(CSaveAsDlgWindow* save, const test::TestServer& server) {
    using M = SaveAsDlgModel;
    // SetValue on a text control sends a text event as typing does, so handlers that follow the
    // fields run too.
    auto setText = [](wxWindow* w, const std::string& text) {
        ASSERT_NE(w, nullptr);
        static_cast<wxTextCtrl*>(w)->SetValue(wxString::FromUTF8(text));
    };
    ClickControl(save->ControlOf(M::IDC_MYSQL));
    setText(save->ControlOf(M::IDC_HOST), server.host);
    setText(save->ControlOf(M::IDC_USER), server.user);
    setText(save->ControlOf(M::IDC_PASSWORD), server.password);
    setText(save->ControlOf(M::IDC_PORT), server.port);
    ClickControl(save->FindWindow(wxID_OK));
}

void ServerSaveWindowTest::SetUp() {
    frame = Frame();
    ResetFrame();
}

// Besides the scan, the password and save target are cleared, so the next test does not start with
// this one's server settings.
void ServerSaveWindowTest::TearDown() {
    CVelquorApp& app = TheApp();
    ForgetScan(frame);
    app.m_strPassword.clear();
    app.m_nSaveTarget = 0;
}

// Queues the click and returns at once; the handler runs when the loop is next pumped. A handler
// that opens a modal dialog therefore does not block the caller here.
void PressRibbonButton(CMainFrame* frame, int id) {
    frame->CallAfter([frame, id] {
        wxRibbonButtonBarEvent event(wxEVT_RIBBONBUTTONBAR_CLICKED, id);
        frame->m_wndRibbonBar->GetEventHandler()->ProcessEvent(event);
    });
}

namespace {

wxRibbonButtonBar* RibbonBarWith(wxWindow* window, int id) {
    if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(window); bar && bar->GetItemById(id)) return bar;
    for (wxWindow* child : window->GetChildren())
        if (wxRibbonButtonBar* bar = RibbonBarWith(child, id)) return bar;
    return nullptr;
}

}  // namespace

// Unlike PressRibbonButton this clicks with the real pointer, so the button has to be on screen.
void ClickRibbonButton(CMainFrame* frame, int id) {
    wxRibbonBar* ribbon = frame->m_wndRibbonBar;
    ASSERT_NE(ribbon, nullptr);
    wxRibbonButtonBar* bar = nullptr;
    for (size_t i = 0; i < ribbon->GetPageCount() && !bar; ++i) {
        bar = RibbonBarWith(ribbon->GetPage(static_cast<int>(i)), id);
        // The bars of a page that is not active are hidden; the page is brought up and given time
        // for its layout before the button's rectangle is asked for.
        if (bar && ribbon->GetActivePage() != static_cast<int>(i)) {
            ribbon->SetActivePage(i);
            PumpFor(std::chrono::milliseconds(150));
        }
    }
    ASSERT_NE(bar, nullptr) << "no ribbon button " << id;
    const wxRect r = bar->GetItemRect(id);
    // The button bar tracks the pointer: it is moved over the button first, then clicked.
    ClickAt(bar, wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    PumpFor(std::chrono::milliseconds(50));
}

// Returns the path of the written picture, or an empty string on failure.
std::string SaveScreenshot(wxWindow* window, const std::string& name) {
    if (!window) return {};
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);  // the enable and check states, as idle time would set them
    window->Refresh();
    window->Update();
    PumpFor(std::chrono::milliseconds(250));
    fs::path dir;
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VELQUOR_SCREENSHOT_DIR"); env && *env) {
        dir = env;
    } else {
        char exe[4096];
        // readlink does not end the text with a zero, so the string is built from the length. For
        // /build/bin/tests the folder is /build/screenshots.
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path().parent_path() / "screenshots"
                    : fs::path("screenshots");
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Under a window manager a maximised frame's outer rectangle may reach past the screen's edges, which the X
    // server will not read: the part on the screen is read and put in its place in a picture of the whole
    // window, so points of the picture stay where the window has them.
    const wxRect whole = window->GetScreenRect();
    // On a 1920x1080 screen, a window at (-5, -5) of 1930x1090 is read as (0, 0) 1920x1080 and
    // pasted at (5, 5). A window wholly off the screen leaves an empty rectangle, for which
    // GrabScreen gives no image.
    const wxRect r = whole.Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
    wxImage image = GrabScreen(r);
    if (image.IsOk() && r != whole) {
        // True clears the picture to black, which is what the parts off the screen show.
        wxImage full(whole.width, whole.height, true);
        full.Paste(image, r.x - whole.x, r.y - whole.y);
        image = full;
    }
    if (!image.IsOk()) return {};
    fs::path file = dir / (name + ".png");
    if (!image.SaveFile(file.string(), wxBITMAP_TYPE_PNG)) return {};
    return file.string();
}

namespace {

// libX11 through the copy the toolkit has loaded, as GrabScreen does.
struct Xlib {
    // The pointers stay null when the library or a function is missing; Ok() must hold before they
    // are called.
    Display* (*open)(const char*) = nullptr;
    int (*close)(Display*) = nullptr;
    Atom (*atom)(Display*, const char*, Bool) = nullptr;
    int (*property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                    unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    Window (*root)(Display*) = nullptr;

    static const Xlib& Get() {
        // Looked up once, at the first use.
        static const Xlib x = [] {
            Xlib l;
            void* so = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (!so) so = ::dlopen("libX11.so.6", RTLD_LAZY);
            if (!so) return l;
            l.open = reinterpret_cast<decltype(l.open)>(::dlsym(so, "XOpenDisplay"));
            l.close = reinterpret_cast<decltype(l.close)>(::dlsym(so, "XCloseDisplay"));
            l.atom = reinterpret_cast<decltype(l.atom)>(::dlsym(so, "XInternAtom"));
            l.property = reinterpret_cast<decltype(l.property)>(::dlsym(so, "XGetWindowProperty"));
            l.free = reinterpret_cast<decltype(l.free)>(::dlsym(so, "XFree"));
            l.root = reinterpret_cast<decltype(l.root)>(::dlsym(so, "XDefaultRootWindow"));
            return l;
        }();
        return x;
    }
    bool Ok() const { return open && close && atom && property && free && root; }

    // The window-list property `name` of the root window.
    std::vector<unsigned long> RootWindows(const char* name) const {
        std::vector<unsigned long> out;
        if (!Ok()) return out;
        Display* d = open(nullptr);
        if (!d) return out;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The limit of 4096 counts 32-bit items, so that many windows at most. False leaves the
        // property in place. A property that is not set comes back with format 0 and yields an
        // empty list.
        if (property(d, root(d), atom(d, name, False), 0, 4096, False, AnyPropertyType, &type, &format, &n, &after,
                     &data) == Success &&
            data && format == 32) {
            auto* w = reinterpret_cast<unsigned long*>(data);  // 32-bit X properties come as longs
            out.assign(w, w + n);
        }
        // Freed whatever the format was, as Xlib allocated it.
        if (data) free(data);
        close(d);
        return out;
    }
};

}  // namespace

// A window manager that follows the EWMH standard announces itself with this property on the root
// window.
bool WindowManagerRunning() { return !Xlib::Get().RootWindows("_NET_SUPPORTING_WM_CHECK").empty(); }

// 0 means that no active window is known.
unsigned long ActiveXWindow() {
    auto w = Xlib::Get().RootWindows("_NET_ACTIVE_WINDOW");
    return w.empty() ? 0 : w.front();
}

// Runs from bottom to top, so the topmost window is last.
std::vector<unsigned long> XStackingOrder() { return Xlib::Get().RootWindows("_NET_CLIENT_LIST_STACKING"); }

// Gives 0 for a window that has no X window yet. A widget without a window of its own gives its
// parent's.
unsigned long XWindowOf(wxWindow* window) {
    if (!window || !window->GetHandle()) return 0;
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    // Looked up by name in the running process, so a GTK without X11 support leads to 0 instead of
    // a link error.
    static auto getWindow = reinterpret_cast<GetWindow>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto getXid = reinterpret_cast<GetXid>(::dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!getWindow || !getXid) return 0;
    void* gdk = getWindow(window->GetHandle());
    return gdk ? getXid(gdk) : 0;
}

// Returns the process id for StopWindowManager, or 0 when there is nothing to stop: no display, a
// manager already running, or a start that failed.
int StartWindowManager() {
    if (!std::getenv("DISPLAY") || WindowManagerRunning()) return 0;
    pid_t pid = ::fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        // It must end with the test program, however that ends, and must not hold the test runner's output open:
        // a runner waits for the output to close before it takes a test as ended.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // If one of 0 to 2 was closed before, open may have returned that very number, and
            // closing it would undo the redirection.
            if (null > 2) ::close(null);
        }
        ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 100 times 50 ms, about 5 seconds, for the manager to announce itself. If it is
    // slower, its id is still returned, so it is stopped in the end.
    for (int i = 0; i < 100 && !WindowManagerRunning(); ++i) {
        int status = 0;
        // WNOHANG returns at once while the child runs. A failed exec shows up here, since the
        // child then exits with 127.
        if (::waitpid(pid, &status, WNOHANG) == pid) return 0;  // not installed, or it could not start
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return static_cast<int>(pid);
}

void StopWindowManager(int pid) {
    // 0 must not reach kill, where it means the whole process group, the test program included.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting after the signal collects the child, so no zombie is left.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace velquor::uitest
