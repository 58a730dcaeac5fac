// The output stage of one record: its "Data View" rows, and while a save runs, the cells kept for the save.
#include "app/EnginePassPart.h"
#include "app/RecordOutput.h"

namespace velquor {

namespace {

void AppendMoved(std::vector<std::string>& to, std::vector<std::string>& from) {
    if (to.empty())
        to.swap(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

}  // namespace

std::vector<std::string> TakeRecordCells(std::vector<std::string>& from, std::size_t at, std::size_t c) {
    if (at == 0 && from.size() == c) return std::move(from);
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? std::move(from[at + i]) : std::string());
    return row;
}

void EmitRecordRows(const RecordOutput& out, const std::vector<std::string>& V, const std::vector<std::string>& N,
                    std::size_t c) {
    if (c == 0) return;
    const bool saving = out.request.saving;
    auto emit = [&](std::vector<std::string> cells) {
        if (!saving) {
            out.sink.DataRow(std::move(cells));
        } else {
            AppendMoved(out.dataViewRow, cells);
        }
    };
    if (!N.empty()) {
        // An update: each row after the update, then the same row before it
        std::size_t n = 0, v = 0;
        while (n < N.size() && !out.sink.Stopped()) {
            emit(EnginePassPart::PassCells(N, n, c));
            n += c;
            if (v < V.size()) {
                emit(EnginePassPart::PassCells(V, v, c));
                v += c;
            }
        }
        return;
    }
    // Whole rows of c values; fewer values than a row show nothing
    if (V.size() < c) return;
    for (std::size_t at = 0; at < V.size() && !out.sink.Stopped(); at += c) emit(EnginePassPart::PassCells(V, at, c));
}

void EmitRecordRows(const RecordOutput& out, std::vector<std::string>&& V, std::vector<std::string>&& N,
                    std::size_t c) {
    // One row, or an update's one row after and one before: the cells are the lists themselves
    if (out.request.saving && c > 0 && V.size() == c && (N.empty() || N.size() == c)) {
        if (!N.empty()) AppendMoved(out.dataViewRow, N);
        AppendMoved(out.dataViewRow, V);
        return;
    }
    EmitRecordRows(out, static_cast<const std::vector<std::string>&>(V), static_cast<const std::vector<std::string>&>(N),
                   c);
}

}  // namespace velquor
