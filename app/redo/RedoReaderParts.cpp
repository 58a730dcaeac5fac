#include "app/redo/RedoReaderParts.h"

namespace velquor {

void LinkRedoReaders(EngineCorePart& core, EngineSchemaPart& schema, EngineRedoPart& redo, EngineSavePart& save) {
    redo.m_pCore = &core;
    redo.m_pSchema = &schema;
    schema.m_pCore = &core;
    schema.m_pRedo = &redo;
    save.m_pCore = &core;
    redo.BindRedoCursor(core.m_fileLog, core.m_ullFilePos);
}

// Outside a pass the record reader reads the parts' own fields with the caller's stop flag, saves nothing and
// logs nowhere; a scan or a pass hands it its own folder, log file and reports.
RedoReaderParts::RedoReaderParts(const std::atomic<int>& stop) : save(stop) {
    LinkRedoReaders(core, schema, redo, save);
    RedoReadContext c = RedoRecordFieldsOf(core, schema);
    c.stop = &stop;
    c.deletedKeys = &m_deletedKeys;
    c.updatedKeys = &m_updatedKeys;
    c.saving = [] { return false; };
    c.savingToServer = [] { return false; };
    c.log = [](const std::string&) {};
    redo.m_readContext = std::move(c);
    RedoScanContext scan;
    CopySharedReadFields(scan, redo.m_readContext);
    scan.tables = &tables;
    redo.m_scanContext = std::move(scan);
}

RedoPassReaders RedoReaderParts::PassReaders(const std::string& dataFolder, const std::string& logFile) {
    return RedoPassReaders{core, redo, schema, save, dataFolder, {}, logFile, {}};
}

}  // namespace velquor
