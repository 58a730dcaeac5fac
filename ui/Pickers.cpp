#include "ui/Pickers.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace velquor {
namespace {

Picker& FolderPickerSlot() {
    static Picker p;
    return p;
}

Picker& FilePickerSlot() {
    static Picker p;
    return p;
}

}  // namespace

void SetFolderPicker(Picker picker) { FolderPickerSlot() = std::move(picker); }
void SetFilePicker(Picker picker) { FilePickerSlot() = std::move(picker); }

std::optional<wxString> PickFolder(wxWindow* parent, const PickRequest& request) {
    if (FolderPickerSlot()) return FolderPickerSlot()(parent, request);
    // File-system folders only, with a field for typing the name.
    wxDirDialog dlg(parent, request.title, request.folder, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    wxString path = dlg.GetPath();
    // A pick that names no folder of the file system counts as cancelled.
    if (path.empty() || !wxDirExists(path)) return std::nullopt;
    return path;
}

std::optional<wxString> PickFile(wxWindow* parent, const PickRequest& request) {
    if (FilePickerSlot()) return FilePickerSlot()(parent, request);
    wxFileDialog dlg(parent, request.title.empty() ? wxString("Open") : request.title, request.folder,
                     request.defaultName, request.wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return dlg.GetPath();
}

}  // namespace velquor
