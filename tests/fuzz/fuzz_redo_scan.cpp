// The redo log scan of one file, with the tables of the seeds defined as their .frm files would define them,
// and every operation it filed read again through the insert and update decoders.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    fuzz::WriteInput("ib_logfile0", data, size);
    CRecoveryEngine e;
    fuzz::ScanRedoLog(e);
    fuzz::Reached("operations decoded", fuzz::DecodeRedoOperations(e));
    fuzz::ResetApp();
    return 0;
}
