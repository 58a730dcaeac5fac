// The updater's files from the update server: the version file (its lines against the installed version) and
// the installer's detached signature, checked against the key of the settings.
#include "FuzzSupport.h"
#include "platform/Settings.h"
#include "update/AutoUpdater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path user = fuzz::Folder() / "user.ini";
    std::filesystem::remove(user);
    SettingsStore store(fuzz::Folder() / "none.ini", user);
    store.Set(SettingsScope::User, kProductKey, "UpdateKey",
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    CAutoUpdater updater(&store);
    const int status = updater.ReadVersionFile(body, "1.2.0.0");
    const std::string installer = fuzz::WriteInput("setup.exe", data, size / 2).string();
    fuzz::WriteInput("setup.exe.sig", data + size / 2, size - size / 2);
    updater.VerifyInstaller(installer);
    fuzz::Reached("version files read", status != kUpdateMalformed);
    return 0;
}
