// The general log's statement reader over the engine's open log, and the engine with its session for the kinds'
// adapters (see EnginePassAdapter.h).
#include "app/EnginePassAdapter.h"

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

PassEngineParts PassPartsOf(CRecoveryEngine& engine) { return {engine, engine.App()}; }

GeneralStatementReader GeneralStatementReaderOf(CRecoveryEngine& e) {
    return GeneralStatementReader(
        e.m_fileLog, [&e](std::uint64_t offset, std::uint64_t size, const std::string& file, bool tooLarge) {
            e.Pass().PassNoteStatementNotRead(offset, size, file, tooLarge);
        });
}

void KeepGeneralReadPosition(CRecoveryEngine& e, const GeneralStatementReader& reader) {
    e.Pass().m_genPassState.m_ullGenPos = reader.Position();
    e.Pass().m_genPassState.m_ullGenBytesLeft = reader.BytesLeft();
}

}  // namespace velquor
