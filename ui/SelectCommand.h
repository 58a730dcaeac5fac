// The Select command (ID_DBFILE_OPEN), beside the Save command (ui/SaveAsDlgCommand.h): once the data folder
// dialog has ended with OK (its OK stored the chosen folder and logs in the application object and emptied the
// views), the previous folder's engine goes with its results and working files, a new engine is made, and the
// scan run starts on the worker with `notify` as its window. The main frame's handler shows the dialog, calls
// StartSelectCommand, and in every case then resets the search bar.
#pragma once
#include "platform/Messages.h"

namespace velquor {

// True when the scan run started; false when it could not (the window stays idle and usable).
// UI thread only, while no run is active.
bool StartSelectCommand(MessageTarget* notify);

}  // namespace velquor
