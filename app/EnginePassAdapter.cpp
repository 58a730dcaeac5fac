// The pass part's way to the engine it belongs to and to the application (see EnginePassAdapter.h).
#include "app/EnginePassAdapter.h"

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

PassEngineParts PassEnginePartsOf(EnginePassPart& part) { return {*part.m_pEngine, *part.m_pApp}; }

PassEngineParts PassEnginePartsOf(const EnginePassPart& part) {
    return PassEnginePartsOf(const_cast<EnginePassPart&>(part));
}

PassEngineParts PassEnginePartsOf(EngineSavePart& part) { return {*part.m_pEngine, *part.m_pApp}; }

GeneralStatementReader GeneralStatementReaderOf(const PassEngineParts& parts) {
    CRecoveryEngine& e = parts.engine;
    return GeneralStatementReader(
        e.m_fileLog, [&e](std::uint64_t offset, std::uint64_t size, const std::string& file, bool tooLarge) {
            e.Pass().PassNoteStatementNotRead(offset, size, file, tooLarge);
        });
}

void KeepGeneralReadPosition(const PassEngineParts& parts, const GeneralStatementReader& reader) {
    parts.engine.Pass().m_genPassState.m_ullGenPos = reader.Position();
    parts.engine.Pass().m_genPassState.m_ullGenBytesLeft = reader.BytesLeft();
}

}  // namespace velquor
