// The engine's operations of the output stage of one record: each builds the record's output over the engine's
// pass sink, its run and its record cells, and forwards to the stage (RecordOutput.h). This is the one place of
// that stage that reaches the engine.
#include "app/Engine.h"
#include "app/RecordOutput.h"

namespace velquor {

namespace {

template <class Work>
void WithRecordOutput(EnginePassPart& part, Work work) {
    CRecoveryEngine& e = SelfOf(&part);
    const RecordOutput out{e.PassSink(), e.Run(), e.m_arrDataViewRow};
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

}  // namespace velquor
