// What every window of the program shares: the command and control ids, the fixed colours, the UI font, the
// resource loading, and the text conversions at the wx edge (the program's text is UTF-8).
#pragma once
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

#include <string>

namespace velquor {

// Ribbon commands.
enum CommandIds : int {
    ID_FILE_REPAIR = 32772,
    ID_FILE_EXIT = 32773,
    ID_TOOLCLARLOG = 32778,
    ID_TOOLSAVELOG = 32779,
    ID_VIEWLOG = 32782,
    ID_VIEWDATA = 32783,
    ID_DBFILE_OPEN = 32785,
    ID_HELP_KNOWLEDGEBASE = 32786,
    ID_HELP_HELP = 32787,
    ID_FILE_STOP = 32789,
    ID_HELP_SUBMITT = 32791,
    ID_BTN_UPDATE = 32806,
    ID_APP_ABOUT = 57664,
    ID_VIEW_STATUS_BAR = 59393,
    // The record list's view styles.
    ID_VIEW_SMALLICON = 59408,
    ID_VIEW_LARGEICON = 59409,
    ID_VIEW_LIST = 59410,
    ID_VIEW_DETAILS = 59411,
    ID_VIEW_LINEUP = 59412,
    ID_VIEW_BYNAME = 59413,
    // The looks; every one of them applies the program's own.
    ID_VIEW_APPLOOK_FIRST = 205,
    ID_VIEW_APPLOOK_LAST = 219,
    ID_VIEW_APPLOOK_OWN = 215,
};

// Window ids: wx wants window ids below 32767, so the View check boxes carry their own.
enum WindowIds : int {
    ID_DATA_VIEW_PANE = 1222,
    ID_DATA_VIEW_LIST = 1012,
    IDW_VIEW_STATUS_BAR = 2001,
    IDW_VIEWLOG = 2002,
    IDW_VIEWDATA = 2003,
    IDW_APP_MENU = 2004,  // the application button
    IDW_APP_MENU_FIRST = 2100,  // the application menu's items and the command keys, one per command
};

// The search bar's controls.
enum SearchIds : int {
    IDC_SEARCH_EDIT = 1001,
    IDC_MATCH_CASE = 1002,
    IDC_WHOLE_WORD = 1003,
    IDC_FIND = 1004,
    IDC_FIND_BACK = 1008,
    IDC_FIND_FORWARD = 1015,
};

// The Windows-style results the program's dialogs end with.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

namespace colours {
inline const wxColour kBand(43, 83, 154);        // dialog caption band, ribbon bar background
inline const wxColour kButtonBlue(2, 121, 255);  // button text and outline, main-action face
inline const wxColour kHoverBlue(0, 144, 255);
inline const wxColour kPressedBlue(20, 72, 162);
inline const wxColour kWhite(255, 255, 255);
inline const wxColour kOddRow(183, 186, 227);    // odd rows of the Data View
inline const wxColour kDoubtText(170, 0, 0);     // the Data View's line over rows in doubt
inline const wxColour kPanel(241, 241, 241);     // ribbon panels and categories
inline const wxColour kPanelCaption(230, 230, 230);
inline const wxColour kGreyText(160, 160, 160);  // captions of disabled buttons
inline const wxColour kProgress(0, 255, 0);
}  // namespace colours

// The program's version, shown where the installer's settings do not name one.
inline constexpr const char* kProgramVersion = "2.0";

class SettingsStore;
// The folder the help page, the agreement and the default settings are installed in: the setting "Path" of
// the product key, else the program's own folder.
std::string InstallFolder(const SettingsStore& store);
// What Help, Support and the like open for the product key's value `name`: an address as it is written, a
// path relative to the install folder as its file:// address (a "#part" kept); `fallback` when the value is
// missing or empty (or `name` is null).
std::string InstallTarget(const SettingsStore& store, const char* name, const std::string& fallback = {});

// The program's UI font (the desktop's GUI font; the windows only borrow it).
wxFont UiFont();
// The horizontal DPI of the screen, kept in the application object at start-up.
float ScreenDpiX();

// Loads the dialog resources (res/*.xrc) and registers the handlers of the program's own controls; once.
// The folder is VELQUOR_RES_DIR from the environment when set, else the source tree's res/.
bool LoadUiResources();

inline wxString U(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string S(const wxString& text) {
    wxScopedCharBuffer b = text.utf8_str();
    return std::string(b.data(), b.length());
}

}  // namespace velquor
