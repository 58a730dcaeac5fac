// A stand-in for the per-table pass, for the tests of its callers: while one is installed, RecoverSelectedTable
// runs it instead of the pass. The save run's tests install one that does what the pass does with a file target
// (rows through WriteExportRow, counted in CVelquorApp::m_nRecordCount, the stop flag honoured) over tables of
// every kind, so that the run is shown end to end whatever kinds the pass reads by then. Nothing else installs one.
#pragma once
#include <functional>
#include <string>

namespace velquor {

struct PassStandIn {
    std::function<void(int nIndex)> m_fnRecoverSelectedTable;
};

PassStandIn& ThePassStandIn();

}  // namespace velquor
