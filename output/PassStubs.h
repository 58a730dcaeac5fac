// Stand-in for the per-table pass until it is built: it does nothing unless a stand-in is installed here. The
// save run's tests install one that does what the pass will do with a file target (rows through WriteExportRow,
// counted in CVelquorApp::m_nRecordCount, the stop flag honoured), so that the run is shown end to end. This header goes with PassStubs.cpp when the real pass takes its place.
#pragma once
#include <functional>
#include <string>

namespace velquor {

struct PassStandIn {
    std::function<void(int nIndex)> m_fnRecoverSelectedTable;
};

PassStandIn& ThePassStandIn();

}  // namespace velquor
