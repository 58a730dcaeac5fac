// The settings files: the INI reader of the machine-wide and per-user files, and a value looked up and written
// back under the product's key as the program does it.
#include "FuzzSupport.h"
#include "platform/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    const std::filesystem::path machine = fuzz::WriteInput("velquor.ini", data, size);
    const std::filesystem::path user = fuzz::Folder() / "user.ini";
    std::filesystem::remove(user);
    SettingsStore store(machine, user);
    std::size_t values = 0;
    for (const char* name : {"Version", "ExeName", "UpdateServer", "UpdateKey", "Server", "Port", "User"})
        if (store.Get(kProductKey, name)) ++values;
    store.Set(SettingsScope::User, kProductKey, "Server", "localhost");
    IniFile back;
    back.Load(user);
    fuzz::Reached("values read", values);
    return 0;
}
