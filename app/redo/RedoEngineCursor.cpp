// The engine's side of the redo cursor (its operations forward to the part's RedoLogCursor), the seek to a filed
// row operation, the record walk of the log's folder, InnoDB's compressed numbers and the throttled progress.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

EngineRedoPart::EngineRedoPart() = default;
EngineRedoPart::~EngineRedoPart() = default;

// The callback is looked up in the read context at each call and may be empty; the file's use then
// goes unreported.
void EngineRedoPart::CursorOwner::LogFileInUse(const std::string& path) {
    if (const auto& report = m_part.ReadContext().logFileInUse) report(path);
}

void EngineRedoPart::CursorOwner::LogFileRestarted() { m_part.m_schemaReader.LogFileRestarted(); }

void EngineRedoPart::BindRedoCursor(ReadOnlyFile& file, std::uint64_t& filePos) {
    m_redoCursor.Bind(file, filePos, &m_cursorOwner);
}

bool EngineRedoPart::OpenRedoLogFile(const std::string& path) { return m_redoCursor.OpenRedoLogFile(path); }
void EngineRedoPart::NextRedoLogBlock() { m_redoCursor.NextRedoLogBlock(); }
bool EngineRedoPart::PrevRedoLogBlock() { return m_redoCursor.PrevRedoLogBlock(); }
void EngineRedoPart::SetRedoPosition(std::uint64_t pos) { m_redoCursor.SetRedoPosition(pos); }
void EngineRedoPart::RecomputeBlockOffset() { m_redoCursor.RecomputeBlockOffset(); }
RedoCursorState EngineRedoPart::SaveRedoCursor() const { return m_redoCursor.SaveRedoCursor(); }
void EngineRedoPart::RestoreRedoCursor(const RedoCursorState& state) { m_redoCursor.RestoreRedoCursor(state); }
bool EngineRedoPart::SwitchRedoLogFile(const std::string& path, bool toEnd) { return m_redoCursor.SwitchRedoLogFile(path, toEnd); }
const RedoLogBlocks* EngineRedoPart::RedoBlocksOfLog() { return m_redoCursor.RedoBlocksOfLog(); }
int EngineRedoPart::RedoFileNumber() const { return m_redoCursor.RedoFileNumber(); }
std::int64_t EngineRedoPart::RedoBlockOrder() { return m_redoCursor.RedoBlockOrder(); }
bool EngineRedoPart::OpenRedoBlockFile(int file) { return m_redoCursor.OpenRedoBlockFile(file); }
bool EngineRedoPart::PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd) {
    return m_redoCursor.PlaceRedoCursorOnBlock(block, atEnd);
}


// Puts the redo cursor back on the row operation filed at index `i` of the table and reloads the
// record state kept with it. The m_arrRec arrays are parallel, one element per operation, so an
// index past the end of even one of them is refused before the cursor is touched. A later failure
// can leave another log file open.
bool EngineRedoPart::SeekRedoOperation(const TableInfo& table, std::size_t i) {
    const RedoReadContext& context = ReadContext();
    if (i >= table.m_arrRecOffset.size() || i >= table.m_arrRecLogFile.size() || i >= table.m_arrRecState1.size() ||
        i >= table.m_arrRecState2.size() || i >= table.m_arrRecState3.size() || i >= table.m_arrRecState4.size() ||
        i >= table.m_arrRecCompressedLen.size())
        return false;
    const std::string& digit = table.m_arrRecLogFile[i];
    // The file number is kept as text and goes into the path below, so it must read as a number
    // first.
    if (RedoFileNumberOf(digit) < 0) return false;
    const std::string path = context.LogFolder() + "ib_logfile" + digit;
    const ReadOnlyFile& file = m_redoCursor.File();
    // Seeks within one log file keep it open; it is opened again only when the cursor is on
    // another file or the file was closed.
    if (file.Path().string() != path || !file.IsOpen()) {
        if (!OpenRedoLogFile(path)) return false;
    }
    if (context.logFileInUse) context.logFileInUse(path);
    // The fourth state goes in before the third; both may convert to the same integer type, so a
    // swap would compile unnoticed.
    if (!m_redoCursor.PlaceOnFiledRecord(digit, table.m_arrRecOffset[i], static_cast<std::int64_t>(table.m_arrRecState4[i]),
                                         static_cast<std::int64_t>(table.m_arrRecState3[i])))
        return false;
    // The record state is set only once the cursor stands on the record, so that the two belong
    // together.
    m_ullRecState1 = table.m_arrRecState1[i];
    m_nRecState2 = static_cast<int>(table.m_arrRecState2[i] & 0xFFFFFFFFu);
    m_byRecCompressedLen = table.m_arrRecCompressedLen[i];
    return true;
}

const RedoRecordWalk& EngineRedoPart::RecordWalkOfLog() { return RecordWalkOf(ReadContext().LogFolder()); }

// Keeps the walk of one folder at a time. The trimmed walk that FileWalkedUndoRecords leaves
// behind has m_bRecordWalkWhole false, so a call here replaces it with a full one. That
// replacement ends the life of a reference returned earlier unless something else shares the walk.
const RedoRecordWalk& EngineRedoPart::RecordWalkOf(const std::string& folder) {
    if (!m_pRecordWalk || folder != m_strRecordWalkFolder || !m_bRecordWalkWhole) {
        m_pRecordWalk = std::make_shared<const RedoRecordWalk>(WalkRedoRecords(folder, ReadContext().stop));
        m_strRecordWalkFolder = folder;
        m_bRecordWalkWhole = true;
    }
    return *m_pRecordWalk;
}

// Gives the walk and the operation's place in it, or null when the index or the file number is not
// usable. Callers may get the trimmed walk, so they can rely only on what the filing carries over,
// such as rolledBack, unfinished and badBlocks.
const RedoRecordWalk* EngineRedoPart::WalkOfOperation(const TableInfo& table, std::size_t i, RedoPlace& place) {
    if (i >= table.m_arrRecOffset.size() || i >= table.m_arrRecLogFile.size()) return nullptr;
    place = RedoPlace{RedoFileNumberOf(table.m_arrRecLogFile[i]), table.m_arrRecOffset[i]};
    if (place.file < 0) return nullptr;
    // The walk kept after the filing of this folder's log answers as the whole one.
    const std::string folder = ReadContext().LogFolder();
    return m_pRecordWalk && folder == m_strRecordWalkFolder ? m_pRecordWalk.get() : &RecordWalkOf(folder);
}

// False also covers an operation whose place cannot be told.
bool EngineRedoPart::RedoOperationRolledBack(const TableInfo& table, std::size_t i) {
    RedoPlace place;
    const RedoRecordWalk* walk = WalkOfOperation(table, i, place);
    return walk && walk->rolledBack.count(place) > 0;
}

std::uint8_t EngineRedoPart::CompressedLength(std::uint8_t b) { return RedoCompressedLength(b); }
std::uint64_t EngineRedoPart::EncodeCompressed(std::uint64_t n, std::uint8_t* length) { return EncodeRedoCompressed(n, length); }
std::uint64_t EngineRedoPart::DecodeCompressed(std::uint64_t stored, std::uint8_t length) {
    return DecodeRedoCompressed(stored, length);
}
bool EngineRedoPart::ParseCompressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    return ParseRedoCompressed(s, i, value);
}

// Whole megabytes up to 900, gigabytes with two decimals above: 50331648 bytes give "48 MB", 901
// MB gives "0.88 GB". Less than one megabyte shows as "0 MB".
std::string EngineRedoPart::RedoLogSizeText(std::uint64_t bytes) {
    const std::uint64_t mb = bytes / 1024 / 1024;
    char buf[64];
    if (mb <= 900) {
        std::snprintf(buf, sizeof buf, "%d MB", static_cast<int>(mb));
    } else {
        float gb = static_cast<float>(mb) / 1024.0f;
        std::snprintf(buf, sizeof buf, "%2.2f GB", static_cast<double>(gb));
    }
    return buf;
}

// ---- throttled progress ----

static std::int64_t NowNs() {
    // The steady clock does not jump when the system time is set, which would upset the interval
    // between steps.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The returned function holds the engine by reference, so the engine must outlive it.
ThrottledProgress::Send ProgressMessages(CRecoveryEngine& engine) {
    return [&engine](std::uintptr_t what, std::intptr_t steps) { engine.Notify(WM_PROGRESS_UPDATE, what, steps); };
}

void ThrottledProgress::Begin(Send send, std::uint64_t range) {
    // At most 1000 steps for any range; each step stands for range / 1000 units or more.
    m_send = std::move(send);
    m_nMaxSteps = std::min<std::uint64_t>(range, 1000);
    // Rounded up so that the units never call for more steps than announced: a range of 2500 gives
    // 1000 steps of 3 units, of which at most 833 are used. An empty range gets 1 unit and no
    // steps.
    m_nUnitsPerStep = m_nMaxSteps ? (range + m_nMaxSteps - 1) / m_nMaxSteps : 1;
    m_nPending = 0;
    m_nSteps = 0;
    // Zero means that no step was sent yet, so the first one does not wait for the interval.
    m_lastSendNs = 0;
    if (m_send) m_send(kProgressCreate, static_cast<std::intptr_t>(m_nMaxSteps));
}

// Units held back by the interval stay pending and count towards the next call. A step that is
// sent clears all of them, however many steps they were worth, so fast work can end with fewer
// steps than announced.
void ThrottledProgress::Step(std::uint64_t units) {
    if (!m_send) return;
    m_nPending += units;
    if (m_nPending < m_nUnitsPerStep || m_nSteps >= m_nMaxSteps) return;
    const std::int64_t now = NowNs();
    if (m_lastSendNs != 0 && now - m_lastSendNs < 40'000'000) return;  // 25 a second at most
    m_lastSendNs = now;
    m_nPending = 0;
    ++m_nSteps;
    m_send(kProgressStep, 0);
}

// Dropping the callback makes a second Finish, or a Step after it, do nothing until the next
// Begin.
void ThrottledProgress::Finish() {
    if (!m_send) return;
    m_send(kProgressFinish, 0);
    m_send = nullptr;
}

}  // namespace velquor
