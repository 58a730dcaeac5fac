// Stands in for the per-table pass and the binary-log table loader, which come with their own step: without an
// installed stand-in (PassStubs.h) the pass writes nothing and the loader loads nothing.
#include "output/PassStubs.h"

#include "app/Engine.h"

namespace velquor {

PassStandIn& ThePassStandIn() {
    static PassStandIn standIn;
    return standIn;
}

void EnginePassPart::RecoverSelectedTable(int nIndex) {
    if (ThePassStandIn().m_fnRecoverSelectedTable) ThePassStandIn().m_fnRecoverSelectedTable(nIndex);
}

void EnginePassPart::LoadBinlogTableRecord(const std::string& database, const std::string& table) {
    if (ThePassStandIn().m_fnLoadBinlogTableRecord) ThePassStandIn().m_fnLoadBinlogTableRecord(database, table);
}

}  // namespace velquor
