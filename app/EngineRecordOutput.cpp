// The engine's operations of the output stage of one record: each builds the record's output over the engine's
// pass sink, its run, its record cells and savers, and the application's table name, and forwards to the stage
// (RecordOutput.h). This is the one place of that stage that reaches the engine and the application.
#include "app/Engine.h"
#include "app/RecordOutput.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

template <class Work>
void WithRecordOutput(EnginePassPart& part, Work work) {
    CRecoveryEngine& e = SelfOf(&part);
    CVelquorApp& app = TheApp();
    const RecordOutput out{
        e.PassSink(),
        e.Run(),
        e.m_arrDataViewRow,
        e.m_arrBeforeRow,
        app.m_strCurTableName,
        part.m_nPassTableIndex,
        app.m_nRecordCount,
        [&e](const std::vector<std::string>& cells, std::size_t c, const std::string& type, const std::string& name,
             const std::string& time) { e.WriteRebuiltInsertRows(cells, c, type, name, time); },
        [&e](const std::string& kind, const std::string& time, const std::string& text) {
            e.WriteReplayedUpdateRows(kind, time, text);
        },
        [&e](const std::string& kind, const BinDecodedRow& row) { e.SaveBinlogRowToServer(kind, row); },
        [&e](const std::string& kind) {
            e.SaveReplayedRows(kind, e.m_arrRowColumnNames, e.m_arrRowColumnTypes, e.m_arrBinReplayValues,
                               e.m_arrBinReplayNewValues);
        },
        e.m_strReplayProblem,
        e.m_nStatementsNotSaved,
    };
    work(out);
}

}  // namespace

std::vector<std::string> EnginePassPart::PassTakeCells(std::vector<std::string>& from, std::size_t at, std::size_t c) {
    return TakeRecordCells(from, at, c);
}

void EnginePassPart::EmitDataViewRows(const std::vector<std::string>& V, const std::vector<std::string>& N,
                                      std::size_t c) {
    WithRecordOutput(*this, [&](const RecordOutput& out) { EmitRecordRows(out, V, N, c); });
}

void EnginePassPart::EmitDataViewRows(std::vector<std::string>&& V, std::vector<std::string>&& N, std::size_t c) {
    WithRecordOutput(*this, [&](const RecordOutput& out) { EmitRecordRows(out, std::move(V), std::move(N), c); });
}

void EnginePassPart::SaveBinlogRecord(const std::string& kind, const std::string& time, const std::string& text,
                                      std::size_t c, const BinDecodedRow* row, bool replayed) {
    WithRecordOutput(*this, [&](const RecordOutput& out) {
        SaveBinlogRecordRows(out, m_bKindSelected == 1, m_bEventSuspect != 0, kind, time, text, c, row, replayed);
    });
}

}  // namespace velquor
