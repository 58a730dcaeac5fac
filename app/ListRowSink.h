// Hands the rows a pass lists to the window. A window on another thread gets them in batches, posted a few
// dozen times a second at most, with the record count to show, so a pass never waits on the window per row
// and a big table shows its first rows at once. A target that handles each message at once (the window's own
// thread, the tests' recording targets) gets one message per row, as it always has; a Data View row goes in
// its message's payload either way.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Records.h"
#include "app/TreeModelList.h"
#include "platform/Messages.h"

namespace velquor {

// The payload of WM_ADD_QUERY_ROWS (entries of the record list) or WM_ADD_DATA_ROW (Data View rows) and of a
// bare WM_UPDATE_RECORD_COUNT: what was listed since the last batch, and the record count after it.
struct ListRowBatch : MessagePayload {
    ~ListRowBatch() override;
    RecordEntryBlock m_arrEntries;
    std::vector<std::vector<std::string>> m_arrDataRows;
    std::int64_t m_nRecordCount = 0;
    std::shared_ptr<std::atomic<int>> m_inFlight;  // the sink's count of batches not yet handled
};

// The batch a handler was given (lParam of the message), or null when the message carries none.
inline ListRowBatch* ListRowBatchOf(std::intptr_t lParam) {
    return dynamic_cast<ListRowBatch*>(reinterpret_cast<MessagePayload*>(lParam));
}

// Once the run is stopped the sink lists nothing more: an entry or a row a pass was building when the stop came
// may be cut short, so a stopped pass shows only whole ones, and its record count is the one of the last entry
// listed.
class ListRowSink {
public:
    ListRowSink();
    // A new list begins (the record list was emptied): no entry of it is listed yet.
    void BeginListing() { m_nListedCount = 0; }
    // One entry of a pass goes to the record list, in the message's payload (its texts are copied into the
    // batch's pieces, so the pass keeps its entry to fill again).
    void ListQueryRows(MessageTarget* target, const structQueryListAll& entry);
    // One row goes to the Data View, in the message's payload.
    void ListDataRow(MessageTarget* target, std::vector<std::string> row);
    // CVelquorApp::m_nRecordCount is shown.
    void ShowRecordCount(MessageTarget* target);
    // Everything waiting goes now; before any other message, so the window sees things in the order they came.
    void Flush(MessageTarget* target);

private:
    void PostDue(MessageTarget* target, bool force);
    void PostBatch(MessageTarget* target, std::uint32_t msg, std::unique_ptr<ListRowBatch> batch);
    // The count the window shows: the pass's, or once the run is stopped, the last listed entry's.
    std::int64_t ShownCount() const;

    std::unique_ptr<ListRowBatch> m_entries;
    RecordEntryBlock m_nextEntries;  // where the next batch's entries go: on in the last batch's piece of texts
    ListRowBatch m_oneEntry;  // the payload of the one entry a target that handles each message at once gets
    std::unique_ptr<ListRowBatch> m_dataRows;
    bool m_bCountDue = false;
    bool m_bPostedAny = false;
    std::int64_t m_nCount = 0;
    std::int64_t m_nListedCount = 0;  // the record count that went with the last entry listed
    std::chrono::steady_clock::time_point m_lastPost;
    std::shared_ptr<std::atomic<int>> m_inFlight;
};

}  // namespace velquor
