// Name records for the table-definition loader: when a table's .frm file is missing, the loader looks in the
// redo log for the dictionary records of a rename (the delete-mark of the old SYS_TABLES row and the insert of
// the new name) and loads the definition of the table the log names instead.
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

bool IsKnownTableName(const std::string& name) {
    CVelquorApp& app = TheApp();
    for (const auto& t : app.m_arrTables) {
        if (app.m_bStop) return false;
        if (t->m_strDatabase + "/" + t->m_strTable == name) return true;
    }
    return false;
}

std::string FrmPathOf(const std::string& folder, const std::string& database, const std::string& table) {
    return (std::filesystem::path(folder) / database / (table + ".frm")).lexically_normal().string();
}

}  // namespace

int EngineRedoPart::SearchNextNameInsert(bool counted, bool undoCounted, bool stepAfter) {
    CVelquorApp& app = TheApp();
    auto consume = [&] {
        if (!RedoBytesLeft()) StepIfUsedUp(counted);
        const std::uint8_t b = ConsumeRedoByte();
        if (stepAfter) StepIfUsedUp(counted);
        return b;
    };
    // Every pass consumes at least one byte, and the stream ends.
    for (;;) {
        if (!RedoBytesLeft() || app.m_bStop || m_bRedoStreamEnd) return 0;
        if (consume() != 0x94) continue;
        if (!ReadSpaceZeroHeader()) continue;
        const std::uint8_t c = consume();
        if (c == 13) {
            SkipRedoByte();
            if (ConsumeRedoByteCounted() != 1) continue;
            for (int i = 0; i < 4; ++i) SkipRedoByte();
            SkipFlaggedRedoField();
            SkipRedoByte();
            SkipRedoByte();
            const std::uint8_t n = ConsumeRedoByteCounted();
            ReadRedoBytes(n, true);  // not used: the search ends without a name
            return 2;
        }
        if (c != 11) {
            const std::uint8_t v = consume();
            if (v != 11) {
                UnreadRedoBytes(1, undoCounted);  // the next pass reads it again
                continue;
            }
        }
        if (consume() != 1) continue;  // the undo number
        if (consume() != 1) continue;  // the table id of SYS_TABLES
        m_byNameLen = consume();
        return 1;
    }
}

// The old name of a renamed table and what follows it in the delete-marked record.
static std::string ReadOldNameRecord(CRecoveryEngine& e) {
    const std::uint8_t l1 = e.ConsumeRedoByteCounted();
    const std::string name = RedoBytesToText(e.ReadRedoBytes(l1, false));
    e.StepIfUsedUp(false);
    e.SkipThreeRedoBytes();
    const std::uint8_t l2 = e.ConsumeRedoByteCounted();
    e.SkipRedoBytes(l2, false);
    e.StepIfUsedUp(false);
    e.SkipRedoByte();
    const std::uint8_t l3 = e.ConsumeRedoByteCounted();
    if (l3 <= 8) e.ReadRedoField(l3, false);
    return name;
}

void EngineRedoPart::ReadRedoNameRecord() {
    auto& e = SelfOf(this);
    StepIfUsedUp(false);
    SkipFlaggedRedoField();
    for (int i = 0; i < 2; ++i) {
        StepIfUsedUp(false);
        ConsumeRedoByte();
    }
    StepIfUsedUp(false);
    const std::string old = ReadOldNameRecord(e);
    if (IsKnownTableName(old)) return;
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, true, true) == 1) {
        if (!m_bNameRecFound) {
            const std::string text = RedoBytesToText(ReadRedoBytes(m_byNameLen, false));
            m_strNameRecTable = SplitRedoName(text).second;
            m_strFoundNameDatabase = SplitRedoName(text).first;
            if (IsKnownTableName(text)) m_bNameRecFound = 1;
        }
        m_bNewNameDone = 1;
    }
}

void EngineRedoPart::ReadRedoNameRecordCounted() {
    auto& e = SelfOf(this);
    StepIfUsedUp(false);
    SkipFlaggedRedoField();
    for (int i = 0; i < 2; ++i) {
        StepIfUsedUp(true);
        ConsumeRedoByte();
    }
    StepIfUsedUp(true);
    ReadOldNameRecord(e);
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, false, true) == 1) {
        const std::string text = RedoBytesToText(ReadRedoBytes(m_byNameLen, false));
        const auto [db, table] = SplitRedoName(text);
        m_strNameRecDatabase = db;
        m_strNameRecTable = table;
        m_bNewNameDone = 1;
    }
}

std::string EngineRedoPart::ReadRedoString() {
    auto& e = SelfOf(this);
    const std::uint64_t origin = m_ullBlockOrigin;
    const int ordinal = m_nRedoFileOrdinal;
    SkipFourRedoBytes();
    SkipFlaggedRedoField();
    ConsumeRedoByteCounted();
    ConsumeRedoByteCounted();
    const std::uint8_t l1 = ConsumeRedoByteCounted();
    const bool crossed = origin != m_ullBlockOrigin || ordinal != m_nRedoFileOrdinal;
    if (!crossed) {
        SkipRedoBytes(l1, true);
        SkipThreeRedoBytes();
        const std::uint8_t l2 = ConsumeRedoByteCounted();
        return RedoBytesToText(ReadRedoBytes(l2, true));
    }
    // A block ended before: the rest is taken to lie in this block.
    if (!m_bRedoStreamEnd) e.m_fileLog.Seek(e.m_fileLog.Tell() + l1);
    m_ullBlockOffset += l1;
    m_ullBlockBytesLeft -= l1;
    SkipThreeRedoBytes();
    const std::uint8_t l2 = ConsumeRedoByteCounted();
    if (m_ullBlockBytesLeft < l2) return std::string();
    return RedoBytesToText(ReadRedoBytes(l2, false));
}

RedoNameSearch EngineRedoPart::SearchRedoLogForTableName(
    const std::string& database, const std::string& missingFrmPath, bool recoveredPrefix,
    const std::function<void(const std::string&, const std::string&)>& load) {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    e.m_bFrmMissing = 1;
    const RedoCursorState keep = SaveRedoCursor();
    m_bRedoNameLookup = 1;
    auto finish = [&](RedoNameSearch result, bool restore) {
        if (restore) RestoreRedoCursor(keep);
        m_bRedoNameLookup = 0;
        return result;
    };
    auto loadAndRestore = [&](const std::string& table) {
        if (load) load(database, table);
        return finish(RedoNameSearch::Loaded, true);
    };
    const std::string missing = std::filesystem::path(missingFrmPath).lexically_normal().string();
    for (;;) {
        if (!RedoBytesLeft() || m_bRedoStreamEnd || app.m_bStop) break;
        e.m_ullFilePos = e.m_fileLog.Tell();
        const std::uint8_t b = ConsumeRedoByteCounted();
        if (b == 0x94 && ScanUndoInsertRecords()) {
            const std::uint8_t b2 = ConsumeRedoByteCounted();
            if (b2 == 14) {
                const std::uint8_t b3 = ConsumeRedoByteCounted();
                if (b3 == 0) {
                    if (ConsumeRedoByteCounted() == 1) {
                        const std::uint64_t v = ReadRedoField(4, true);
                        if (v == 1) {
                            m_strFoundNameDatabase.clear();
                            ReadRedoNameRecord();
                            if (m_bNameRecFound) {
                                const std::string table = m_strNameRecTable;
                                m_bNameRecMatched = 1;
                                if (recoveredPrefix || EqualsNoCase(m_strFoundNameDatabase, database))
                                    return loadAndRestore(table);
                                return finish(RedoNameSearch::Cleared, false);
                            }
                        } else if (v == 0) {
                            ReadRedoNameRecordCounted();
                            const std::string table = m_strNameRecTable;
                            m_bNameRecMatched = 1;
                            if (recoveredPrefix || (!table.empty() && EqualsNoCase(m_strNameRecDatabase, database)))
                                return loadAndRestore(table);
                            return finish(RedoNameSearch::Cleared, false);
                        }
                    }
                } else if (ConsumeRedoByteCounted() == 1) {
                    e.m_ullFilePos = e.m_fileLog.Tell();
                    m_bNameRecMatched = 0;
                    const auto [db2, t2] = SplitRedoName(ReadRedoString());
                    if (EqualsNoCase(FrmPathOf(app.m_strDataFolder, db2, t2), missing)) {
                        m_strNameRecord.clear();
                        return finish(RedoNameSearch::MissingAgain, true);
                    }
                    e.m_ullFilePos = e.m_fileLog.Tell();
                    SkipRedoBytes(2, true);
                    SkipRedoBytes(8, true);
                    for (int attempt = 0; attempt < 22 && !m_bNameRecMatched; ++attempt) {
                        if (ConsumeRedoByteCounted() != 0x94 || !ScanUndoInsertRecords()) continue;
                        if (ConsumeRedoByteCounted() != 13) continue;
                        SkipRedoByte();
                        if (ConsumeRedoByteCounted() != 1) continue;
                        for (int i = 0; i < 4; ++i) SkipRedoByte();
                        SkipFlaggedRedoField();
                        SkipRedoByte();
                        SkipRedoByte();
                        const std::uint8_t n = ConsumeRedoByteCounted();
                        const std::string text = RedoBytesToText(ReadRedoBytes(n, true));
                        m_bNameRecMatched = 1;
                        if (!text.empty()) {
                            const auto [db3, t3] = SplitRedoName(text);
                            m_strNameRecDatabase = db3;
                            m_strNameRecTable = t3;
                            if (!t3.empty() && EqualsNoCase(db3, database)) {
                                if (load) load(database, t3);
                                return finish(RedoNameSearch::Loaded, false);
                            }
                        }
                        return finish(RedoNameSearch::Cleared, false);
                    }
                }
            } else if (b2 == 11 && !recoveredPrefix) {
                if (ConsumeRedoByteCounted() == 0 && ConsumeRedoByteCounted() == 1)
                    return finish(RedoNameSearch::NewTable, true);
            }
        }
        StepIfUsedUp(true);
    }
    return finish(RedoNameSearch::NotFound, false);
}

}  // namespace velquor
