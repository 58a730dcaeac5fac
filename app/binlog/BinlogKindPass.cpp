// The binary log's pass behind the per-kind interface.
#include "app/EnginePassAdapter.h"
#include "app/KindTablePass.h"
#include "app/RunParts.h"

namespace velquor {
namespace {

// Adapts the binary-log tables to the per-kind pass interface, forwarding each recovery to
// RecoverBinlogTable and keeping no state of its own.
class BinlogKindPass final : public KindTablePass {
public:
    bool HasTables(const SelectedTableParts& parts, const RunRequest&) const override { return parts.binaryTables; }
    void RecoverTable(CRecoveryEngine& engine, const RunRequest& request, int index) const override {
        RecoverBinlogTable(engine, request, index);
    }
};

}  // namespace

const KindTablePass& BinlogKindTablePass() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const BinlogKindPass pass;
    return pass;
}

}  // namespace velquor
