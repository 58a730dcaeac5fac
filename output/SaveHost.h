// What the save loop's steps need of the run that saves: the log pane, the table being saved, and where the
// server it saves into keeps its databases.
#pragma once
#include <string>

namespace velquor {

class SaveHost {
public:
    virtual void Log(const std::string& line) = 0;
    // The recovered table the rows go into.
    virtual const std::string& SaveTableName() = 0;
    // The data folder of the server saved into ("" when it is not known), and whether a folder
    // is there.
    virtual const std::string& ServerDataFolder() = 0;
    virtual bool FolderExists(const std::string& path) = 0;
    // The connection was opened again and is the one in use.
    virtual void ConnectionInUse() = 0;

protected:
    ~SaveHost() = default;
};

// What a save into a server reads and sets of the session it runs for, as the window's handlers do: the login
// the Save dialog gave and the server found for it, the discovered servers, the flags the window reads and the
// count of saved rows. The password is handed on only to build the connection.
class SaveSession {
public:
    virtual const std::string& ServerName() = 0;
    virtual const std::string& ServerPort() = 0;  // the port of the server found for the save
    virtual const std::string& TypedPort() = 0;   // the port typed in the Save dialog ("" when none)
    virtual const std::string& UserName() = 0;
    virtual const std::string& Password() = 0;
    virtual bool Stopped() = 0;
    // The discovered servers looked for again, and whether the one chosen was seen stopped.
    virtual void FindServices() = 0;
    virtual bool ServiceStopped() = 0;
    virtual void RowsSaved(int n) = 0;
    virtual void SetServerConnected(int connected) = 0;
    virtual void DataFolderSelected() = 0;
    // The server could not be started: the run's connection failed and the window is idle again.
    virtual void ConnectFailed() = 0;

protected:
    ~SaveSession() = default;
};

}  // namespace velquor
