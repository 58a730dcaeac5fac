// A stand-in for the per-table pass, for the tests of its callers: while one is installed, RecoverSelectedTable
// runs it instead of the pass. The save run's tests install one that does what the pass does with a file target
// (rows through WriteExportRow, counted in CVelquorApp::m_nRecordCount, the stop flag honoured) over tables of
// every kind, so that the run is shown end to end, with the request each table was handed. Nothing else installs one.
#pragma once
#include <functional>
#include <string>

#include "output/RunRequest.h"

namespace velquor {

struct PassStandIn {
    std::function<void(const RunRequest& request, int nIndex)> m_fnRecoverSelectedTable;
};

PassStandIn& ThePassStandIn();

}  // namespace velquor
