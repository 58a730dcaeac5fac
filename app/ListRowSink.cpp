#include "app/ListRowSink.h"

#include "app/VelquorApp.h"

namespace velquor {

namespace {
// How often a batch goes at most, and how many may wait in the window's queue: beyond that the rows gather
// in the next batch, so a window slower than the pass gets fewer, bigger batches instead of a growing queue.
constexpr auto kBatchInterval = std::chrono::milliseconds(30);
constexpr int kMaxInFlight = 2;
}  // namespace

ListRowBatch::~ListRowBatch() {
    if (m_inFlight) --*m_inFlight;
}

ListRowSink::ListRowSink() : m_inFlight(std::make_shared<std::atomic<int>>(0)) {}

std::int64_t ListRowSink::ShownCount() const {
    return TheApp().m_bStop ? m_nListedCount : TheApp().m_nRecordCount;
}

void ListRowSink::ListQueryRows(MessageTarget* target, const structQueryListAll& entry) {
    CVelquorApp& app = TheApp();
    if (!target) return;
    if (app.m_bStop) {
        // The entry may be half-built; the count goes back to the entries listed.
        ShowRecordCount(target);
        return;
    }
    m_nListedCount = app.m_nRecordCount;
    if (!target->Queues()) {
        // Handled before Send returns: one payload serves every entry, with no allocation per row.
        m_oneEntry.m_arrEntries.clear();
        m_oneEntry.m_arrEntries.Add(entry);
        m_oneEntry.m_nRecordCount = app.m_nRecordCount;
        target->Send(WM_ADD_QUERY_ROWS, 0, reinterpret_cast<std::intptr_t>(static_cast<MessagePayload*>(&m_oneEntry)));
        m_oneEntry.m_arrEntries.clear();
        return;
    }
    if (!m_entries) {
        m_entries = std::make_unique<ListRowBatch>();
        m_entries->m_arrEntries = std::move(m_nextEntries);
    }
    m_entries->m_arrEntries.Add(entry);
    m_nCount = app.m_nRecordCount;
    PostDue(target, false);
}

void ListRowSink::ListDataRow(MessageTarget* target, std::vector<std::string> row) {
    if (!target || TheApp().m_bStop) return;
    if (!target->Queues()) {
        auto one = std::make_unique<ListRowBatch>();
        one->m_arrDataRows.push_back(std::move(row));
        one->m_nRecordCount = TheApp().m_nRecordCount;
        target->Post(WM_ADD_DATA_ROW, 0, std::move(one));
        return;
    }
    if (!m_dataRows) m_dataRows = std::make_unique<ListRowBatch>();
    m_dataRows->m_arrDataRows.push_back(std::move(row));
    PostDue(target, false);
}

void ListRowSink::ShowRecordCount(MessageTarget* target) {
    if (!target) return;
    if (!target->Queues()) {
        if (!TheApp().m_bStop) {
            target->Send(WM_UPDATE_RECORD_COUNT, 0, 0);
            return;
        }
        ListRowBatch count;
        count.m_nRecordCount = m_nListedCount;
        target->Send(WM_UPDATE_RECORD_COUNT, 0, reinterpret_cast<std::intptr_t>(static_cast<MessagePayload*>(&count)));
        return;
    }
    m_nCount = ShownCount();
    m_bCountDue = true;
    PostDue(target, false);
}

void ListRowSink::Flush(MessageTarget* target) {
    if (target && (m_entries || m_dataRows || m_bCountDue)) PostDue(target, true);
}

void ListRowSink::PostDue(MessageTarget* target, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force) {
        // The first rows of a pass go at once; after that at most every interval, and not while the window
        // still has batches to draw.
        if (m_bPostedAny && (now - m_lastPost < kBatchInterval || *m_inFlight >= kMaxInFlight)) return;
    }
    m_lastPost = now;
    m_bPostedAny = !force;  // after a flush (the end of a pass or another message) the next rows go at once
    if (m_dataRows) {
        m_dataRows->m_nRecordCount = m_nCount;
        PostBatch(target, WM_ADD_DATA_ROW, std::move(m_dataRows));
    }
    if (m_entries) {
        m_entries->m_nRecordCount = m_nCount;
        m_nextEntries = m_entries->m_arrEntries.Continuation();
        PostBatch(target, WM_ADD_QUERY_ROWS, std::move(m_entries));
    } else if (m_bCountDue) {
        auto count = std::make_unique<ListRowBatch>();
        count->m_nRecordCount = m_nCount;
        PostBatch(target, WM_UPDATE_RECORD_COUNT, std::move(count));
    }
    m_bCountDue = false;
}

void ListRowSink::PostBatch(MessageTarget* target, std::uint32_t msg, std::unique_ptr<ListRowBatch> batch) {
    batch->m_inFlight = m_inFlight;
    ++*m_inFlight;
    target->Post(msg, 0, std::move(batch));
}

}  // namespace velquor
