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

// Splits the name into database and table and compares both parts exactly, case included, with the
// tables the host holds. A requested stop also answers false, so a caller can't tell a stop from
// an unknown name.
bool RedoSchemaReader::IsKnownTableName(const std::string& name) {
    const auto [database, table] = SplitRedoName(name);
    for (const auto& t : m_host.Tables()) {
        if (Stopped()) return false;
        if (t->m_strDatabase == database && t->m_strTable == table) return true;
    }
    return false;
}

// Passes over a field whose length depends on its fourth byte: three bytes, the flag, then four
// more bytes when the flag is not 0, else three. A field with flag 0 thus takes 7 bytes and one
// with flag 1 takes 8; a wrong count here shifts the reads that follow.
bool RedoSchemaReader::SkipFlaggedField() {
    std::uint8_t flag = 0;
    if (!m_walk.Bytes(3, true) || !m_walk.ByteAfterStep(true, flag)) return false;
    m_walk.StepIfUsedUp(true);
    return m_walk.Bytes(flag != 0 ? 4 : 3, true);
}

// Tells whether a failed read is due to the end of the log. The record readers return its
// negation, so a record that failed elsewhere counts as dealt with and the search goes on behind
// it. The message is logged once per search, because SearchRedoLogForTableName resets m_bCutNoted
// when it starts.
bool RedoSchemaReader::EndedInside() {
    if (!m_walk.Cut() && !m_walk.AtEnd()) return false;
    if (!m_bCutNoted) m_host.Log("The redo log ends inside a dictionary name record: the name it gives is not read.");
    m_bCutNoted = true;
    return true;
}

// Scans on for the insert that carries the new name. Returns 1 when it stands on the name, whose
// length is then in m_byNameLen and whose bytes the caller has to read; 2 when a type 13 record
// was passed, its name included; 0 at the end, on a stop or on a failed read. The bytes 0x94, a
// header that ReadSpaceZeroHeader accepts, 11, 1, 1, 9 give 1 with a length of 9.
int RedoSchemaReader::SearchNextNameInsert(bool counted, bool undoCounted, bool stepAfter) {
    RedoWalkScope scope(m_walk, m_cursor);
    auto consume = [&](std::uint8_t& b) {
        m_walk.StepIfUsedUp(counted);
        if (!m_walk.Byte(b)) return false;
        if (stepAfter) m_walk.StepIfUsedUp(counted);
        return true;
    };
    // Every pass consumes at least one byte, and the stream ends.
    for (;;) {
        if (!m_walk.BytesLeft() || Stopped() || m_walk.AtEnd()) return 0;
        std::uint8_t b = 0;
        if (!consume(b)) return 0;
        if (b != 0x94) continue;
        if (!ReadSpaceZeroHeader()) continue;
        std::uint8_t c = 0;
        if (!consume(c)) return 0;
        if (c == 13) {
            std::uint8_t undoNo = 0, n = 0;
            if (!m_walk.Bytes(1, true) || !m_walk.ByteAfterStep(true, undoNo)) return 0;
            if (undoNo != 1) continue;
            // The table id, the flagged field, two bytes and the name (not used: the search ends without one).
            if (!m_walk.Bytes(4, true) || !SkipFlaggedField() || !m_walk.Bytes(2, true) ||
                !m_walk.ByteAfterStep(true, n) || !m_walk.Bytes(n, true))
                return 0;
            return 2;
        }
        // One byte may stand between the header and the 11, so a value other than 11 or 13 is
        // passed over and the byte behind it tested.
        if (c != 11) {
            std::uint8_t v = 0;
            if (!consume(v)) return 0;
            if (v != 11) {
                // The byte just read may itself be the 0x94 of the next record. Were it not put
                // back, that record would be missed.
                m_walk.Unread(1, undoCounted);  // the next pass reads it again
                continue;
            }
        }
        std::uint8_t undoNo = 0, tableId = 0;
        if (!consume(undoNo)) return 0;
        if (undoNo != 1) continue;
        if (!consume(tableId)) return 0;
        if (tableId != 1) continue;  // the table id of SYS_TABLES
        if (!consume(m_byNameLen)) return 0;
        return 1;
    }
}

// Reads three length-prefixed fields and hands out the first as the old name; the other two are
// passed over. The name is set before the later fields are read, so it can hold text even where
// the result is false.
bool RedoSchemaReader::ReadOldNameRecord(std::string& name) {
    std::uint8_t l1 = 0, l2 = 0, l3 = 0;
    std::string bytes;
    if (!m_walk.ByteAfterStep(true, l1) || !m_walk.Bytes(l1, false, &bytes)) return false;
    name = RedoBytesToText(bytes);
    m_walk.StepIfUsedUp(false);
    if (!m_walk.Bytes(3, true) || !m_walk.ByteAfterStep(true, l2) || !m_walk.Bytes(l2, false)) return false;
    m_walk.StepIfUsedUp(false);
    if (!m_walk.Bytes(1, true) || !m_walk.ByteAfterStep(true, l3)) return false;
    // A third length over 8 is accepted without passing over its bytes: with 4, four bytes are
    // consumed; with 200, none, and the search for the next insert starts right behind the length
    // byte.
    return l3 > 8 || m_walk.Bytes(l3, false);
}

// Reads the delete-marked row up to its old name: the flagged field, two bytes whose values are
// not used, then the name record. The counted argument governs just the steps around those two
// bytes.
bool RedoSchemaReader::ReadRenamedRecord(bool counted, std::string& old) {
    m_walk.StepIfUsedUp(false);
    if (!SkipFlaggedField()) return false;
    for (int i = 0; i < 2; ++i) {
        std::uint8_t b = 0;
        m_walk.StepIfUsedUp(counted);
        if (!m_walk.Byte(b)) return false;
    }
    m_walk.StepIfUsedUp(counted);
    return ReadOldNameRecord(old);
}

// Handles a delete mark whose four-byte field is 1. The result tells whether the log held the
// record whole, not whether a name was found; for that the caller looks at m_bNameRecFound. An old
// name that the host still lists ends the work early, with no search for a new one.
bool RedoSchemaReader::ReadRedoNameRecord() {
    RedoWalkScope scope(m_walk, m_cursor);
    std::string old;
    if (!ReadRenamedRecord(false, old)) return !EndedInside();
    if (IsKnownTableName(old)) return true;
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, true, true) == 1) {
        // A name found earlier is kept: with m_bNameRecFound already set, the bytes of this new
        // name are left unread.
        if (!m_bNameRecFound) {
            std::string bytes;
            if (!m_walk.Bytes(m_byNameLen, false, &bytes)) return !EndedInside();
            const std::string text = RedoBytesToText(bytes);
            m_strNameRecTable = SplitRedoName(text).second;
            m_strFoundNameDatabase = SplitRedoName(text).first;
            // The name counts as found when the host lists the table. Otherwise the members hold
            // the text but the flag stays as it was, and the caller scans on.
            if (IsKnownTableName(text)) m_bNameRecFound = 1;
        }
        m_bNewNameDone = 1;
        return true;
    }
    // No new name: the record is whole unless the log ended before it.
    return !EndedInside();
}

// Handles a delete mark whose four-byte field is 0. Unlike ReadRedoNameRecord it checks neither
// the old nor the new name against the host's tables, and it stores the database in
// m_strNameRecDatabase instead of m_strFoundNameDatabase.
bool RedoSchemaReader::ReadRedoNameRecordCounted() {
    RedoWalkScope scope(m_walk, m_cursor);
    std::string old;
    if (!ReadRenamedRecord(true, old)) return !EndedInside();
    m_bNewNameDone = 0;
    if (SearchNextNameInsert(false, false, true) == 1) {
        std::string bytes;
        if (!m_walk.Bytes(m_byNameLen, false, &bytes)) return !EndedInside();
        const auto [db, table] = SplitRedoName(RedoBytesToText(bytes));
        m_strNameRecDatabase = db;
        m_strNameRecTable = table;
        m_bNewNameDone = 1;
        return true;
    }
    // No new name: the record is whole unless the log ended before it.
    return !EndedInside();
}

// Returns the second of two length-prefixed strings; the first, of l1 bytes, is passed over, as
// are the two bytes read into b. A failed read gives an empty string, which looks the same as an
// empty name.
std::string RedoSchemaReader::ReadRedoString() {
    RedoWalkScope scope(m_walk, m_cursor);
    const std::size_t block = m_walk.Block();
    std::uint8_t b = 0, l1 = 0, l2 = 0;
    if (!m_walk.Bytes(4, true) || !SkipFlaggedField() || !m_walk.ByteAfterStep(true, b) ||
        !m_walk.ByteAfterStep(true, b) || !m_walk.ByteAfterStep(true, l1))
        return std::string();
    std::string bytes;
    if (m_walk.Block() == block) {
        if (!m_walk.Bytes(l1, true) || !m_walk.Bytes(3, true) || !m_walk.ByteAfterStep(true, l2) ||
            !m_walk.Bytes(l2, true, &bytes))
            return std::string();
        return RedoBytesToText(bytes);
    }
    // A block ended before: the rest is taken to lie in this block.
    if (!m_walk.BytesInBlock(l1) || !m_walk.Bytes(3, true) || !m_walk.ByteAfterStep(true, l2)) return std::string();
    // A string longer than what the block has left is given up, not continued in the next block.
    if (m_walk.LeftInBlock() < l2 || !m_walk.Bytes(l2, false, &bytes)) return std::string();
    return RedoBytesToText(bytes);
}

// Walks the log for the dictionary records that explain a missing .frm, taking the first one that
// decides. Type 14 with a following 0 leads to the two rename readers, type 14 with another value
// to a deleted row that may be inserted again, and type 11 to a new table. When a usable name
// turns up, load is called with the caller's database and the table found.
RedoNameSearch RedoSchemaReader::SearchRedoLogForTableName(
    const std::string& database, const std::string& missingFrmPath, bool recoveredPrefix, const std::string& dataFolder,
    const std::function<void(const std::string&, const std::string&)>& load) {
    m_bFrmMissing = true;
    // Saved before the walk begins, so that results which must leave no trace can put the cursor
    // back where the caller had it.
    const RedoCursorState keep = m_cursor.SaveRedoCursor();
    m_bRedoNameLookup = 1;
    m_bCutNoted = false;
    // From where the walk stands when a scan holds it, else from the cursor's place.
    m_walk.Begin(m_cursor);
    m_walk.ClearCut();
    const RedoStreamWalk::Mark start = m_walk.Here();
    // Where the search comes back, the walk comes back to its start and the cursor to its place.
    auto finish = [&](RedoNameSearch result, bool restore) {
        if (restore) m_walk.Return(start);
        m_walk.End();
        if (restore) m_cursor.RestoreRedoCursor(keep);
        m_bRedoNameLookup = 0;
        return result;
    };
    auto loadThenFinish = [&](const std::string& table, bool restore) {
        m_walk.PlaceCursor();  // the loader finds the cursor just past the name
        m_walk.End();
        // The walk is ended before the loader runs, while m_bRedoNameLookup is still 1 during the
        // call. Without a load function the result is still Loaded.
        if (load) load(database, table);
        if (restore) {
            m_walk.Return(start);
            m_cursor.RestoreRedoCursor(keep);
        }
        m_bRedoNameLookup = 0;
        return RedoNameSearch::Loaded;
    };
    // A record the end of the log cut ends the search as the end of the log does.
    auto cut = [&] {
        // Called for its log message alone; the answer is not needed, since the search ends here
        // either way.
        EndedInside();
        return finish(RedoNameSearch::NotFound, false);
    };
    auto undoInsertHeader = [&] { return ScanUndoInsertRecords(); };
    // Both sides of the later comparison are normalised, so "./data//db/t.frm" and "data/db/t.frm"
    // count as the same file.
    const std::string missing = std::filesystem::path(missingFrmPath).lexically_normal().string();
    for (;;) {
        if (!m_walk.BytesLeft() || m_walk.AtEnd() || Stopped()) break;
        std::uint8_t b = 0, b2 = 0, b3 = 0, b4 = 0;
        if (!m_walk.ByteAfterStep(true, b)) break;
        if (b == 0x94 && undoInsertHeader()) {
            if (!m_walk.ByteAfterStep(true, b2)) return cut();
            if (b2 == 14) {
                if (!m_walk.ByteAfterStep(true, b3)) return cut();
                if (b3 == 0) {
                    if (!m_walk.ByteAfterStep(true, b4)) return cut();
                    if (b4 == 1) {
                        std::string field;
                        if (!m_walk.Bytes(4, true, &field)) return cut();
                        std::uint64_t v = 0;
                        RedoByteReader(field, 0).Fixed(4, v);
                        if (v == 1) {
                            // ReadRedoNameRecord can succeed without setting a database, so the
                            // one of an earlier search is emptied first.
                            m_strFoundNameDatabase.clear();
                            if (!ReadRedoNameRecord()) return cut();
                            if (m_bNameRecFound) {
                                const std::string table = m_strNameRecTable;
                                m_bNameRecMatched = 1;
                                // With recoveredPrefix a name from any database is accepted;
                                // otherwise its database must equal the wanted one, ignoring case.
                                // A mismatch ends the search as Cleared, with the walk left behind
                                // the record.
                                if (recoveredPrefix || EqualsNoCase(m_strFoundNameDatabase, database))
                                    return loadThenFinish(table, true);
                                return finish(RedoNameSearch::Cleared, false);
                            }
                        } else if (v == 0) {
                            if (!ReadRedoNameRecordCounted()) return cut();
                            const std::string table = m_strNameRecTable;
                            m_bNameRecMatched = 1;
                            if (recoveredPrefix || (!table.empty() && EqualsNoCase(m_strNameRecDatabase, database)))
                                return loadThenFinish(table, true);
                            return finish(RedoNameSearch::Cleared, false);
                        }
                    }
                } else {
                    if (!m_walk.ByteAfterStep(true, b4)) return cut();
                    if (b4 != 1) {
                        m_walk.StepIfUsedUp(true);
                        continue;
                    }
                    m_bNameRecMatched = 0;
                    const auto [db2, t2] = SplitRedoName(ReadRedoString());
                    // The deleted row names the very table whose .frm is missing, so this record
                    // offers no other name: the search ends and walk and cursor go back to where
                    // they were.
                    if (EqualsNoCase(FrmPathOf(dataFolder, db2, t2), missing)) {
                        m_strNameRecord.clear();
                        return finish(RedoNameSearch::MissingAgain, true);
                    }
                    if (!m_walk.Bytes(2, true) || !m_walk.Bytes(8, true)) return cut();
                    // The insert has to turn up within 22 tries. A byte other than 0x94 uses up a
                    // try as well, so this looks at a short stretch behind the deleted row; when
                    // nothing is found there, the outer scan goes on from that point.
                    for (int attempt = 0; attempt < 22 && !m_bNameRecMatched; ++attempt) {
                        std::uint8_t t = 0, undoNo = 0, n = 0;
                        if (!m_walk.ByteAfterStep(true, t)) return cut();
                        if (t != 0x94 || !undoInsertHeader()) continue;
                        if (!m_walk.ByteAfterStep(true, t)) return cut();
                        if (t != 13) continue;
                        if (!m_walk.Bytes(1, true) || !m_walk.ByteAfterStep(true, undoNo)) return cut();
                        if (undoNo != 1) continue;
                        std::string bytes;
                        if (!m_walk.Bytes(4, true) || !SkipFlaggedField() || !m_walk.Bytes(2, true) ||
                            !m_walk.ByteAfterStep(true, n) || !m_walk.Bytes(n, true, &bytes))
                            return cut();
                        const std::string text = RedoBytesToText(bytes);
                        m_bNameRecMatched = 1;
                        if (!text.empty()) {
                            const auto [db3, t3] = SplitRedoName(text);
                            m_strNameRecDatabase = db3;
                            m_strNameRecTable = t3;
                            // Here the database must match even with recoveredPrefix, and walk and
                            // cursor are not put back after the load, unlike after the two rename
                            // cases.
                            if (!t3.empty() && EqualsNoCase(db3, database)) return loadThenFinish(t3, false);
                        }
                        return finish(RedoNameSearch::Cleared, false);
                    }
                }
            } else if (b2 == 11 && !recoveredPrefix) {
                if (!m_walk.ByteAfterStep(true, b3)) return cut();
                if (b3 == 0) {
                    if (!m_walk.ByteAfterStep(true, b4)) return cut();
                    // An insert with these two bytes means a table newly made, not renamed. Walk
                    // and cursor go back, so the caller can read the same records again.
                    if (b4 == 1) return finish(RedoNameSearch::NewTable, true);
                }
            }
        }
        m_walk.StepIfUsedUp(true);
    }
    return finish(RedoNameSearch::NotFound, false);
}

}  // namespace velquor
