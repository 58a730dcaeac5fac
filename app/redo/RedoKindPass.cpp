// The redo log's pass behind the per-kind interface.
#include "app/EnginePassAdapter.h"
#include "app/KindTablePass.h"
#include "app/RunParts.h"

namespace velquor {
namespace {

// Holds no state of its own: whether there are tables comes from the selected parts, and the
// recovery of one table, by its index, goes straight to RecoverRedoTable.
class RedoKindPass final : public KindTablePass {
public:
    bool HasTables(const SelectedTableParts& parts, const RunRequest&) const override { return parts.redoTables; }
    void RecoverTable(CRecoveryEngine& engine, const RunRequest& request, int index) const override {
        RecoverRedoTable(engine, request, index);
    }
};

}  // namespace

const KindTablePass& RedoKindTablePass() {
    // Built on the first call and kept until program exit, so callers may hold the returned
    // reference.
    static const RedoKindPass pass;
    return pass;
}

}  // namespace velquor
