// The redo log as a ring of several files: the first byte says how many (2 to 4), the rest is cut into that many
// files of one size. The scan follows the ring from file to file; then a click on every table it filed lists
// the table's entries by the per-table pass and reads the first ones again for the Data View.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    if (size < 1) return 0;
    fuzz::ResetApp();
    const std::size_t files = 2 + data[0] % 3;
    const std::size_t each = (size - 1) / files;
    for (std::size_t f = 0; f < 4; ++f) {
        const std::string name = "ib_logfile" + std::to_string(f);
        if (f < files) fuzz::WriteInput(name, data + 1 + f * each, each);
        else std::filesystem::remove(fuzz::Folder() / name);
    }
    CVelquorApp& app = TheApp();
    auto e = std::make_unique<CRecoveryEngine>();
    fuzz::ScanRedoLog(*e);
    app.m_pEngine = e.get();
    std::size_t listed = 0;
    for (std::size_t i = 0; i < app.m_arrTables.size() && i < 16 && !app.m_bStop; ++i)
        listed += static_cast<std::size_t>(fuzz::ClickTable(*e, LogKind::Redo, static_cast<int>(i), "0"));
    app.m_pEngine = nullptr;
    fuzz::ResetApp();
    fuzz::Reached("entries listed", listed);
    return 0;
}
