// Stands in for the save of a decoded binary-log row into a MySQL server, which comes with the save into MySQL:
// it will build the row's statement from the decoded values (identifiers quoted, values bound or escaped), run
// it on the save's command and count it. Until then the server target saves no binary-log row.
#include "app/Engine.h"

namespace velquor {

void EnginePassPart::SaveBinlogRowToServer(const std::string&, const BinDecodedRow&) {}

}  // namespace velquor
