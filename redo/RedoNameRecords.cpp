// Name records for the table-definition loader: when a table's .frm file is missing, the loader looks in the
// redo log for the dictionary records of a rename (the delete-mark of the old SYS_TABLES row and the insert of
// the new name) and loads the definition of the table the log names instead.
#include <filesystem>

#include "redo/EngineRedoPart.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

// Where the loader looks for the table's .frm (the names as the user wrote them, encoded as the server does).
std::string FrmPathOf(const std::string& folder, const std::string& database, const std::string& table) {
    const auto path = FrmPathFor(folder, database, table);
    return path ? path->lexically_normal().string() : std::string();
}

}  // namespace

bool RedoSchemaReader::IsKnownTableName(const std::string& name) {
    const auto [database, table] = SplitRedoName(name);
    for (const auto& t : m_host.Tables()) {
        if (Stopped()) return false;
        if (t->m_strDatabase == database && t->m_strTable == table) return true;
    }
    return false;
}

int RedoSchemaReader::SearchNextNameInsert(bool counted, bool undoCounted, bool stepAfter) {
    auto consume = [&] {
        if (!m_cursor.RedoBytesLeft()) m_cursor.StepIfUsedUp(counted);
        const std::uint8_t b = m_cursor.ConsumeRedoByte();
        if (stepAfter) m_cursor.StepIfUsedUp(counted);
        return b;
    };
    // Every pass consumes at least one byte, and the stream ends.
    for (;;) {
        if (!m_cursor.RedoBytesLeft() || Stopped() || m_cursor.AtStreamEnd()) return 0;
        if (consume() != 0x94) continue;
        if (!ReadSpaceZeroHeader()) continue;
        const std::uint8_t c = consume();
        if (c == 13) {
            m_cursor.SkipRedoByte();
            if (m_cursor.ConsumeRedoByteCounted() != 1) continue;
            for (int i = 0; i < 4; ++i) m_cursor.SkipRedoByte();
            m_cursor.SkipFlaggedRedoField();
            m_cursor.SkipRedoByte();
            m_cursor.SkipRedoByte();
            const std::uint8_t n = m_cursor.ConsumeRedoByteCounted();
            m_cursor.ReadRedoBytes(n, true);  // not used: the search ends without a name
            return 2;
        }
        if (c != 11) {
            const std::uint8_t v = consume();
            if (v != 11) {
                m_cursor.UnreadRedoBytes(1, undoCounted);  // the next pass reads it again
                continue;
            }
        }
        if (consume() != 1) continue;  // the undo number
        if (consume() != 1) continue;  // the table id of SYS_TABLES
        m_byNameLen = consume();
        return 1;
    }
}

std::string RedoSchemaReader::ReadOldNameRecord() {
    const std::uint8_t l1 = m_cursor.ConsumeRedoByteCounted();
    const std::string name = RedoBytesToText(m_cursor.ReadRedoBytes(l1, false));
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipThreeRedoBytes();
    const std::uint8_t l2 = m_cursor.ConsumeRedoByteCounted();
    m_cursor.SkipRedoBytes(l2, false);
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipRedoByte();
    const std::uint8_t l3 = m_cursor.ConsumeRedoByteCounted();
    if (l3 <= 8) m_cursor.ReadRedoField(l3, false);
    return name;
}

void RedoSchemaReader::ReadRedoNameRecord() {
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipFlaggedRedoField();
    for (int i = 0; i < 2; ++i) {
        m_cursor.StepIfUsedUp(false);
        m_cursor.ConsumeRedoByte();
    }
    m_cursor.StepIfUsedUp(false);
    const std::string old = ReadOldNameRecord();
    if (IsKnownTableName(old)) return;
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, true, true) == 1) {
        if (!m_bNameRecFound) {
            const std::string text = RedoBytesToText(m_cursor.ReadRedoBytes(m_byNameLen, false));
            m_strNameRecTable = SplitRedoName(text).second;
            m_strFoundNameDatabase = SplitRedoName(text).first;
            if (IsKnownTableName(text)) m_bNameRecFound = 1;
        }
        m_bNewNameDone = 1;
    }
}

void RedoSchemaReader::ReadRedoNameRecordCounted() {
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipFlaggedRedoField();
    for (int i = 0; i < 2; ++i) {
        m_cursor.StepIfUsedUp(true);
        m_cursor.ConsumeRedoByte();
    }
    m_cursor.StepIfUsedUp(true);
    ReadOldNameRecord();
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, false, true) == 1) {
        const std::string text = RedoBytesToText(m_cursor.ReadRedoBytes(m_byNameLen, false));
        const auto [db, table] = SplitRedoName(text);
        m_strNameRecDatabase = db;
        m_strNameRecTable = table;
        m_bNewNameDone = 1;
    }
}

std::string RedoSchemaReader::ReadRedoString() {
    const std::uint64_t origin = m_cursor.BlockOrigin();
    const int ordinal = m_cursor.FileOrdinal();
    m_cursor.SkipFourRedoBytes();
    m_cursor.SkipFlaggedRedoField();
    m_cursor.ConsumeRedoByteCounted();
    m_cursor.ConsumeRedoByteCounted();
    const std::uint8_t l1 = m_cursor.ConsumeRedoByteCounted();
    const bool crossed = origin != m_cursor.BlockOrigin() || ordinal != m_cursor.FileOrdinal();
    if (!crossed) {
        m_cursor.SkipRedoBytes(l1, true);
        m_cursor.SkipThreeRedoBytes();
        const std::uint8_t l2 = m_cursor.ConsumeRedoByteCounted();
        return RedoBytesToText(m_cursor.ReadRedoBytes(l2, true));
    }
    // A block ended before: the rest is taken to lie in this block.
    m_cursor.SkipInBlock(l1);
    m_cursor.SkipThreeRedoBytes();
    const std::uint8_t l2 = m_cursor.ConsumeRedoByteCounted();
    if (m_cursor.BlockBytesLeft() < l2) return std::string();
    return RedoBytesToText(m_cursor.ReadRedoBytes(l2, false));
}

RedoNameSearch RedoSchemaReader::SearchRedoLogForTableName(
    const std::string& database, const std::string& missingFrmPath, bool recoveredPrefix, const std::string& dataFolder,
    const std::function<void(const std::string&, const std::string&)>& load) {
    m_bFrmMissing = true;
    const RedoCursorState keep = m_cursor.SaveRedoCursor();
    m_bRedoNameLookup = 1;
    auto finish = [&](RedoNameSearch result, bool restore) {
        if (restore) m_cursor.RestoreRedoCursor(keep);
        m_bRedoNameLookup = 0;
        return result;
    };
    auto loadAndRestore = [&](const std::string& table) {
        if (load) load(database, table);
        return finish(RedoNameSearch::Loaded, true);
    };
    const std::string missing = std::filesystem::path(missingFrmPath).lexically_normal().string();
    for (;;) {
        if (!m_cursor.RedoBytesLeft() || m_cursor.AtStreamEnd() || Stopped()) break;
        m_cursor.NoteFilePosition();
        const std::uint8_t b = m_cursor.ConsumeRedoByteCounted();
        if (b == 0x94 && ScanUndoInsertRecords()) {
            const std::uint8_t b2 = m_cursor.ConsumeRedoByteCounted();
            if (b2 == 14) {
                const std::uint8_t b3 = m_cursor.ConsumeRedoByteCounted();
                if (b3 == 0) {
                    if (m_cursor.ConsumeRedoByteCounted() == 1) {
                        const std::uint64_t v = m_cursor.ReadRedoField(4, true);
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
                } else if (m_cursor.ConsumeRedoByteCounted() == 1) {
                    m_cursor.NoteFilePosition();
                    m_bNameRecMatched = 0;
                    const auto [db2, t2] = SplitRedoName(ReadRedoString());
                    if (EqualsNoCase(FrmPathOf(dataFolder, db2, t2), missing)) {
                        m_strNameRecord.clear();
                        return finish(RedoNameSearch::MissingAgain, true);
                    }
                    m_cursor.NoteFilePosition();
                    m_cursor.SkipRedoBytes(2, true);
                    m_cursor.SkipRedoBytes(8, true);
                    for (int attempt = 0; attempt < 22 && !m_bNameRecMatched; ++attempt) {
                        if (m_cursor.ConsumeRedoByteCounted() != 0x94 || !ScanUndoInsertRecords()) continue;
                        if (m_cursor.ConsumeRedoByteCounted() != 13) continue;
                        m_cursor.SkipRedoByte();
                        if (m_cursor.ConsumeRedoByteCounted() != 1) continue;
                        for (int i = 0; i < 4; ++i) m_cursor.SkipRedoByte();
                        m_cursor.SkipFlaggedRedoField();
                        m_cursor.SkipRedoByte();
                        m_cursor.SkipRedoByte();
                        const std::uint8_t n = m_cursor.ConsumeRedoByteCounted();
                        const std::string text = RedoBytesToText(m_cursor.ReadRedoBytes(n, true));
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
                if (m_cursor.ConsumeRedoByteCounted() == 0 && m_cursor.ConsumeRedoByteCounted() == 1)
                    return finish(RedoNameSearch::NewTable, true);
            }
        }
        m_cursor.StepIfUsedUp(true);
    }
    return finish(RedoNameSearch::NotFound, false);
}

}  // namespace velquor
