// The desktop's folder and file pickers, behind one seam: the dialogs ask here, the tests put their own answer
// in place of the desktop's dialog.
#pragma once
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <optional>

namespace velquor {

struct PickRequest {
    wxString title;
    wxString folder;       // where the picker starts
    wxString wildcard;     // files only: "Log Files (*.log)|*.log"
    wxString defaultName;  // files only
};

using Picker = std::function<std::optional<wxString>(wxWindow* parent, const PickRequest& request)>;

// The chosen folder (wxDirDialog), or nullopt when the user cancelled.
std::optional<wxString> PickFolder(wxWindow* parent, const PickRequest& request);
// The chosen existing file (wxFileDialog, open), or nullopt when the user cancelled.
std::optional<wxString> PickFile(wxWindow* parent, const PickRequest& request);

// Replace the desktop's pickers (an empty function puts them back).
void SetFolderPicker(Picker picker);
void SetFilePicker(Picker picker);

}  // namespace velquor
