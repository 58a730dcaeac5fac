/*
 * Forwards dialogs to the one installed service, held in an atomic pointer, and event dispatch to
 * one pump guarded by a mutex.
 */
#include "platform/DialogService.h"

#include <atomic>
#include <mutex>

namespace velquor {
namespace {
std::atomic<DialogService*> g_service{nullptr};
std::mutex g_pumpMutex;
MessagePump g_pump;
}  // namespace

int DialogProxy::DoModal() {
    DialogService* service = g_service.load();
    return service ? service->DoModal(*this) : IDCANCEL;
}

void SetDialogService(DialogService* service) { g_service.store(service); }
DialogService* GetDialogService() { return g_service.load(); }

void SetMessagePump(MessagePump pump) {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    g_pump = std::move(pump);
}

bool PumpMessages() {
    // Copied under the lock and called outside it, so the pump may itself call SetMessagePump
    // without deadlocking.
    MessagePump pump;
    {
        std::lock_guard<std::mutex> lock(g_pumpMutex);
        pump = g_pump;
    }
    return pump ? pump() : true;
}

}  // namespace velquor
