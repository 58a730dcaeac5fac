// Messages from the worker thread to the main window, and the bridge that carries them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velquor {

constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_START_UPDATE_SETUP = WM_USER + 14;
constexpr std::uint32_t WM_PROGRESS_UPDATE = WM_USER + 101;  // wParam one of the progress codes below
constexpr std::uint32_t WM_UPDATE_RECORD_COUNT = WM_USER + 102;
constexpr std::uint32_t WM_BUILD_LOG_TREE = WM_USER + 103;
constexpr std::uint32_t WM_ADD_QUERY_ROWS = WM_USER + 104;
constexpr std::uint32_t WM_SELECT_TABLE_ITEM = WM_USER + 107;
constexpr std::uint32_t WM_PROCESS_COMPLETE = WM_USER + 110;
constexpr std::uint32_t WM_APPEND_LOG_TEXT = WM_USER + 111;
constexpr std::uint32_t WM_SEARCH_FIND = WM_USER + 117;
constexpr std::uint32_t WM_SEARCH_TEXT_CHANGED = WM_USER + 118;
constexpr std::uint32_t WM_ADD_DATA_ROW = WM_USER + 120;
constexpr std::uint32_t WM_COLLECT_CHECKED_TABLES = WM_USER + 122;
constexpr std::uint32_t WM_SET_DATA_VIEW_COLUMNS = WM_USER + 124;
constexpr std::uint32_t WM_SEARCH_BACK = WM_USER + 125;

// The wParam of WM_PROGRESS_UPDATE: show a new bar (lParam its range), advance it one step, take it away.
constexpr std::uintptr_t kProgressCreate = 1;
constexpr std::uintptr_t kProgressStep = 2;
constexpr std::uintptr_t kProgressFinish = 3;

// The data a message carries with it (a batch of list rows, say). The receiver's handler gets its address as
// lParam and may take what it holds; the payload lives until the handler has returned.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

// Where a run's messages go. Send blocks until the receiver has handled the message; Post only queues it.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual std::intptr_t Send(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    virtual void Post(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    // Hands a payload over with the message, lParam its address. Queued where the target queues, else handled
    // at once; either way in order with the target's other messages.
    virtual void Post(std::uint32_t msg, std::uintptr_t wParam, std::unique_ptr<MessagePayload> payload) {
        Send(msg, wParam, reinterpret_cast<std::intptr_t>(payload.get()));
    }
    // True when Post from this thread returns before the receiver has handled the message.
    virtual bool Queues() const { return false; }
};

// The payload of WM_APPEND_LOG_TEXT: the line goes with its message, so the sender may go on to the next at
// once. wParam is how the line is shown (0 a new line, 1 appended to the last).
struct LogLinePayload : MessagePayload {
    explicit LogLinePayload(std::string text) : m_strText(std::move(text)) {}
    std::string m_strText;
};

// The log line a handler was given (lParam of the message), or null when the message carries none.
inline const LogLinePayload* LogLineOf(std::intptr_t lParam) {
    return dynamic_cast<const LogLinePayload*>(reinterpret_cast<const MessagePayload*>(lParam));
}

inline void PostLogLine(MessageTarget& target, std::string text) {
    target.Post(WM_APPEND_LOG_TEXT, 0, std::make_unique<LogLinePayload>(std::move(text)));
}

// A MessageTarget whose handler must run on one owner thread (the UI thread). Send from another thread
// schedules the handler there and waits for its result; Send on the owner thread runs the handler inline,
// so a handler that itself sends cannot deadlock. The scheduler is the UI toolkit's "call later".
class MessageBridge : public MessageTarget {
public:
    using Handler = std::function<std::intptr_t(std::uint32_t, std::uintptr_t, std::intptr_t)>;
    using Scheduler = std::function<void(std::function<void()>)>;

    MessageBridge(Handler handler, Scheduler scheduler, std::thread::id owner = std::this_thread::get_id());

    std::intptr_t Send(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void Post(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void Post(std::uint32_t msg, std::uintptr_t wParam, std::unique_ptr<MessagePayload> payload) override;
    bool Queues() const override { return !OnOwnerThread(); }
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_owner; }

private:
    Handler m_handler;
    Scheduler m_scheduler;
    std::thread::id m_owner;
};

}  // namespace velquor
