// What every fuzz target shares: the input written to a file of a private folder (the readers read files), a
// window that takes every message and answers nothing, dialogs that answer Cancel, and the application's
// per-run state put back before each input, so that no input sees what the one before left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"

namespace velquor::fuzz {

// The private folder of this process (made on first use, removed at exit).
const std::filesystem::path& Folder();
// Writes the input to Folder()/name (replacing what was there) and returns its path.
std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);
// Puts the application object back to its state before a run, with the data folder set to Folder().
void ResetApp();
// The window the readers' engines send to.
MessageTarget& Window();
// ResetApp, then the binary-log scan over the input as the folder's one numbered log; the engine that scanned.
std::unique_ptr<CRecoveryEngine> ScanBinaryLog(const std::uint8_t* data, std::size_t size);

}  // namespace velquor::fuzz
