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

}  // namespace velquor
