// The per-table pass of each log kind behind one interface: a run picks the pass of its request's kind once
// (KindTablePassFor) and hands it the table; each kind's pass object (RedoTablePass, BinlogTablePass,
// GeneralTablePass) is built behind it, in the kind's folder.
#pragma once
#include "output/RunRequest.h"

namespace velquor {

class CRecoveryEngine;
struct SelectedTableParts;

class KindTablePass {
public:
    // Whether the selection holds anything this kind's pass reads for the request.
    virtual bool HasTables(const SelectedTableParts& parts, const RunRequest& request) const = 0;
    // Reads (browses or saves, as the request says) the table at `index` of the kind's array.
    virtual void RecoverTable(CRecoveryEngine& engine, const RunRequest& request, int index) const = 0;

protected:
    ~KindTablePass() = default;
};

const KindTablePass& RedoKindTablePass();
const KindTablePass& BinlogKindTablePass();
const KindTablePass& GeneralKindTablePass();

// The pass of the request's kind (the general log's for its other transactions); null for a request of no kind.
const KindTablePass* KindTablePassFor(const RunRequest& request);

}  // namespace velquor
