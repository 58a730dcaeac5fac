#include "app/RecoverThread.h"

namespace velquor {

// The save run; its readers and writers come with their own folders.
void CRecoverThread::RunSave() {}

}  // namespace velquor
