#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "app/VelquorApp.h"
#include "platform/Messages.h"

namespace velquor::fuzz {

namespace {

class Quiet : public MessageTarget {
public:
    std::intptr_t Send(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

struct Private {
    std::filesystem::path folder;
    Private() {
        std::string templ = (std::filesystem::temp_directory_path() / "velquor-fuzz-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        folder = templ;
        static test::ScriptedDialogs dialogs;  // every dialog answers Cancel
    }
    ~Private() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Private& State() {
    static Private p;
    return p;
}

}  // namespace

const std::filesystem::path& Folder() { return State().folder; }

std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::filesystem::path path = Folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void ResetApp() {
    Folder();
    test::ResetApp();
    TheApp().m_strDataFolder = Folder().string() + "/";
}

MessageTarget& Window() {
    static Quiet quiet;
    return quiet;
}

std::unique_ptr<CRecoveryEngine> ScanBinaryLog(const std::uint8_t* data, std::size_t size) {
    ResetApp();
    const std::string path = WriteInput("mysql-bin.000001", data, size).string();
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs = {path};
    app.m_strBinlogPath = path;
    auto engine = std::make_unique<CRecoveryEngine>();
    engine->m_hNotifyWnd = &Window();
    engine->ParseBinaryLogs(Folder().string());
    return engine;
}

}  // namespace velquor::fuzz
