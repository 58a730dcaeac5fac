// Stands in for the per-table pass, which comes with its own step: without an installed stand-in (PassStubs.h)
// the pass writes nothing.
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

}  // namespace velquor
