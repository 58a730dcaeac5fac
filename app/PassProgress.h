// The progress bar of a per-table pass, over its sink: Begin for n items shows at most kUnits steps, so that a
// long table does not flood the window with messages; Step counts one item and moves the bar when a step is
// due; Finish takes the bar away.
#pragma once
#include <cstdint>

#include "app/TablePassSink.h"

namespace velquor {

class PassProgress {
public:
    static constexpr std::uint64_t kUnits = 100;  // the most steps a bar is made for

    void Begin(TablePassSink& sink, std::uint64_t items) {
        m_sink = &sink;
        m_items = items;
        m_done = 0;
        m_sent = 0;
        m_units = items < kUnits ? items : kUnits;
        sink.ProgressBegin(m_units);
    }
    void Step() {
        if (!m_sink) return;
        if (m_done < m_items) ++m_done;
        const std::uint64_t due = m_items ? m_done * m_units / m_items : 0;
        for (; m_sent < due; ++m_sent) m_sink->ProgressStep();
    }
    void Finish() {
        if (m_sink) m_sink->ProgressFinish();
    }

private:
    TablePassSink* m_sink = nullptr;
    std::uint64_t m_items = 0;
    std::uint64_t m_done = 0;
    std::uint64_t m_units = 0;
    std::uint64_t m_sent = 0;
};

}  // namespace velquor
