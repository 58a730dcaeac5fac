/*
 * Runs each message's handler either inline or in a job given to the scheduler; a blocking call
 * from another thread sleeps until its job has stored the result.
 */
#include "platform/Messages.h"

#include <memory>

namespace velquor {

MessageBridge::MessageBridge(Handler handler, Scheduler scheduler, std::thread::id owner)
    : m_handler(std::move(handler)), m_scheduler(std::move(scheduler)), m_owner(owner) {}

std::intptr_t MessageBridge::Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (OnOwnerThread()) return m_handler(msg, wParam, lParam);
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::intptr_t result = 0;
    };
    // Owned by both this frame and the job, so the mutex lasts until the later of them is done
    // with it.
    auto call = std::make_shared<Call>();
    m_scheduler([this, call, msg, wParam, lParam] {
        std::intptr_t r = m_handler(msg, wParam, lParam);
        std::lock_guard<std::mutex> lock(call->mutex);
        call->result = r;
        call->finished = true;
        call->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mutex);
    // The flag covers a job that finished before this wait began, and spurious wakeups.
    call->done.wait(lock, [&] { return call->finished; });
    return call->result;
}

void MessageBridge::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // Scheduled even on the owner thread, unlike the payload overload; the job holds a bare this,
    // so the bridge must outlive it.
    m_scheduler([this, msg, wParam, lParam] { m_handler(msg, wParam, lParam); });
}

void MessageBridge::Post(std::uint32_t msg, std::uintptr_t wParam, std::unique_ptr<MessagePayload> payload) {
    if (OnOwnerThread()) {
        m_handler(msg, wParam, reinterpret_cast<std::intptr_t>(payload.get()));
        return;
    }
    // The scheduler's job must be copyable: the payload travels in a shared pointer and goes with the job.
    std::shared_ptr<MessagePayload> held(std::move(payload));
    m_scheduler([this, msg, wParam, held] { m_handler(msg, wParam, reinterpret_cast<std::intptr_t>(held.get())); });
}

}  // namespace velquor
