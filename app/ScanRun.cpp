#include "app/RecoverThread.h"

namespace velquor {

// The scan run; its readers and writers come with their own folders.
void CRecoverThread::RunScan() {}

}  // namespace velquor
