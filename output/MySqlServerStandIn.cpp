// Where the save's server is and whether it runs, as the Save dialog gives it. The local server discovery and
// service control will take the place of these two: they will find the service and its option file, take the
// port from there, and start the service when it is stopped.
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

int EngineSavePart::LocateSaveServer() {
    CVelquorApp& app = TheApp();
    // The port typed in the Save dialog wins; without one, the chosen service's port, else MySQL's own default.
    if (!app.m_strPort.empty()) app.m_curService.m_strPort = app.m_strPort;
    if (app.m_curService.m_strPort.empty()) app.m_curService.m_strPort = "3306";
    return 1;
}

int EngineSavePart::StartSaveServer() { return 1; }

}  // namespace velquor
