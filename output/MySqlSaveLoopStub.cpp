// Stands in for the save loop over the checked tables, which comes with its own step. Like the loop, it ends by
// closing the connection.
#include "app/Engine.h"

namespace velquor {

bool EngineSavePart::SaveToServer() {
    CloseConnection();
    return true;
}

}  // namespace velquor
