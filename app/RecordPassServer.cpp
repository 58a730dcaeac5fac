// The per-table pass hands each decoded binary-log row it saves into a server to the save loop's INSERT.
#include "app/Engine.h"

namespace velquor {

void EnginePassPart::SaveBinlogRowToServer(const std::string&, const BinDecodedRow& row) {
    SelfOf(this).InsertBinlogRow(row);
}

}  // namespace velquor
