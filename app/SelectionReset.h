// What a newly confirmed data folder starts from, before its scan run: the previous folder's scan choices,
// view flags, table selections, results and engine go, and a new, empty engine takes its place. The Select
// command (ui/SelectCommand.h) calls it before it starts the scan.
#pragma once

namespace velquor {

class CVelquorApp;

// UI thread only, while no run is active. The previous engine removes its own working files as it goes. An
// allocation failure while the new engine is built leaves app.m_pEngine null and is passed on.
void ResetForNewSelection(CVelquorApp& app);

}  // namespace velquor
