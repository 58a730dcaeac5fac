// What one table's pass did with what its log holds, and the one verdict a run's closing line and box are worked
// out from, for every target alike (a server, CSV, HTML, XLS) and for the scan.
//
// A pass counts each row it wrote (Written), each row or logged statement it left out with why (LeaveOut), and
// each row it wrote but doubts (Doubt: from an event or block whose checksum fails, a partial image, a value the
// replay had to guess). A doubtful row is still written (it is evidence), so it is counted in `written` too. The
// reasons are kept per cause with their count and the first few places, so that one log line per cause says how
// many, why and where, however many rows it took.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct TableResult {
    // One cause: its rows, why, and where the first of them are in the log.
    struct Reason {
        bool doubtful = false;  // written but doubted; else left out
        std::int64_t rows = 0;
        std::string why;
        std::vector<std::string> places;  // the first kPlacesKept places
        std::int64_t morePlaces = 0;      // places beyond them
    };
    static constexpr std::size_t kPlacesKept = 5;

    std::int64_t written = 0;   // rows written (a file's rows, or rows the server acknowledged)
    std::int64_t leftOut = 0;   // rows or logged statements the log holds that were not written
    std::int64_t doubtful = 0;  // of the written rows, those written from bytes or values in doubt
    std::vector<Reason> reasons;

    // `n` rows (or statements) the log holds were not written, because of `why`; `place` ("" none) where the
    // first of them is. Causes of the same text are counted together.
    void LeaveOut(std::int64_t n, const std::string& why, const std::string& place = std::string()) {
        Note(false, n, why, place);
    }
    // `n` rows were written but are in doubt, because of `why`, at `place`.
    void Doubt(std::int64_t n, const std::string& why, const std::string& place = std::string()) {
        Note(true, n, why, place);
    }
    bool Complete() const { return leftOut == 0 && doubtful == 0; }
    void Clear() { *this = TableResult(); }
    // The log pane's lines of the causes: "Left out: ..." and "Doubtful: ...", one per cause.
    std::vector<std::string> ReasonLines() const;

private:
    void Note(bool doubt, std::int64_t n, const std::string& why, const std::string& place);
};

// The run's count over its tables, and the closing line and box that follow from it.
struct SaveVerdict {
    int tables = 0;            // tables the run handled
    int tablesIncomplete = 0;  // tables with rows left out or that failed
    int tablesDoubtful = 0;    // tables complete but with doubtful rows
    std::int64_t written = 0, leftOut = 0, doubtful = 0;
    std::vector<std::string> incompleteNames, doubtfulNames;

    // One table's result; `failed`: it failed for a reason its counts do not show (a file not written, no
    // definition, no table made on the server).
    void Add(const std::string& name, const TableResult& r, bool failed = false);
    // A table that was not reached (a lost connection, its record missing): it counts as not saved.
    void NotReached(const std::string& name) { Add(name, TableResult(), true); }
    bool Complete() const { return tablesIncomplete == 0 && tablesDoubtful == 0; }

    // The closing of a save: its caption ("Save Complete", "Save Incomplete", "Saved With Doubtful Rows"), its box
    // and the log pane's closing line for `now`; `lost`: the run ended because the connection was lost.
    struct Closing {
        std::string caption, box, line;
        std::vector<std::string> countLines;  // the totals, logged before the closing line
    };
    Closing SaveClosing(const std::string& now, bool lost) const;
};

}  // namespace velquor
