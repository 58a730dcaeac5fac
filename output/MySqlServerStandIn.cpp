// Where the save's server is and whether it runs: the local server discovery and its service control.
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

int EngineSavePart::LocateSaveServer() {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    app.m_arrServices.clear();
    app.FindMySqlServices();
    if (!self.FindMySqlInstance()) return 0;
    // A port typed in the Save dialog names the server: the discovered one listening there, when there is one.
    if (!app.m_strPort.empty()) self.SelectMySqlInstanceByPort(app.m_strPort);
    return 1;
}

int EngineSavePart::StartSaveServer() { return SelfOf(this).StartMySqlService(); }

}  // namespace velquor
