// The one place where the pass and save parts' operations reach the engine they belong to and the application:
// the general log's and the replay's forwarders (what these hand them is what they build the general-log pass
// objects from), the per-record dispatch and the rows shared by both logs' record savers.
#pragma once
#include <string>
#include <vector>

#include "app/general/GeneralTablePass.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;
struct EnginePassPart;
struct EngineSavePart;

struct PassEngineParts {
    CRecoveryEngine& engine;
    CVelquorApp& app;
};

// The engine that holds this part, and the application.
PassEngineParts PassEnginePartsOf(EnginePassPart& part);
PassEngineParts PassEnginePartsOf(const EnginePassPart& part);
PassEngineParts PassEnginePartsOf(EngineSavePart& part);

// The statement reader of the engine's open general log, counting the statements it cannot read for the run's
// line; and where the last statement it read left the log, kept for the next pass.
GeneralStatementReader GeneralStatementReaderOf(const PassEngineParts& parts);
void KeepGeneralReadPosition(const PassEngineParts& parts, const GeneralStatementReader& reader);

// The replay a general-log table's save and click use in the program: the engine's statement replayer (its rows
// in the engine's private folder, its log pane, the version of the log's server) and its save into a server,
// under the request of the pass that builds it (which outlives it).
class EngineGeneralReplay final : public GeneralReplayHost {
public:
    EngineGeneralReplay(const PassEngineParts& parts, const RunRequest& request) : m_parts(parts), m_request(request) {}
    void StartReplay(const GeneralLogInfo& table) override;
    ReplayResult Replay(const GeneralStatementEntry& statement, const std::string& logged,
                        const std::string& kind) override;
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) override;
    void EndReplay() override;
    void SaveRows(const std::string& kind, const GeneralLogInfo& table, const ReplayResult& rows) override;
    void StatementNotSaved() override;
    void ExportFailed(const std::string& line) override;

private:
    PassEngineParts m_parts;
    const RunRequest& m_request;
};

}  // namespace velquor
