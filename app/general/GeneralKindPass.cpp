// The general query log's pass behind the per-kind interface.
#include "app/EnginePassAdapter.h"
#include "app/KindTablePass.h"
#include "app/RunParts.h"

namespace velquor {
namespace {

class GeneralKindPass final : public KindTablePass {
public:
    bool HasTables(const SelectedTableParts& parts, const RunRequest& request) const override {
        // The other transactions are a list of their own: they are read even when no general-log table exists
        return parts.generalTables || (request.IsOther() && parts.otherTransactions);
    }
    void RecoverTable(CRecoveryEngine& engine, const RunRequest& request, int index) const override {
        RecoverGeneralTable(engine, request, index);
    }
};

}  // namespace

const KindTablePass& GeneralKindTablePass() {
    static const GeneralKindPass pass;
    return pass;
}

}  // namespace velquor
