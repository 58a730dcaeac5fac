#include "app/RecoverThread.h"

namespace velquor {

// The browse run; its readers and writers come with their own folders.
void CRecoverThread::RunBrowse() {}

}  // namespace velquor
