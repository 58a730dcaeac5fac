/*
 * Tallies what a table's pass left out or doubted, cause by cause, and turns a run's tallies into
 * its closing texts. Note raises a total and files the rows under their cause, which ReasonLines
 * later prints. SaveVerdict::Add folds a finished table into the run's totals and into at most one
 * of two name lists, and SaveClosing picks its wording from these, so tables must be added first.
 */
#include "output/TableResult.h"

namespace velquor {

// A count of zero or less is dropped whole, place included, so no cause shows zero rows. The
// written total is not touched here: whoever reports a doubtful row counts it there too.
void TableResult::Note(bool doubt, std::int64_t n, const std::string& why, const std::string& place) {
    if (n <= 0) return;
    (doubt ? doubtful : leftOut) += n;
    Reason* r = nullptr;
    // The doubt flag is part of the match, so one text can have two entries, one left out and one
    // doubtful.
    for (Reason& k : reasons)
        if (k.doubtful == doubt && k.why == why) r = &k;
    if (!r) {
        reasons.push_back({doubt, 0, why, {}, 0});
        r = &reasons.back();
    }
    r->rows += n;
    if (place.empty()) return;
    // A call brings at most one place, whatever n is, so morePlaces counts calls, not rows: seven
    // calls with a place keep five and leave morePlaces at 2.
    if (r->places.size() < kPlacesKept)
        r->places.push_back(place);
    else
        ++r->morePlaces;
}

std::vector<std::string> TableResult::ReasonLines() const {
    std::vector<std::string> out;
    for (const Reason& r : reasons) {
        std::string line = std::string(r.doubtful ? "Doubtful (saved, marked): " : "Left out: ") +
                           std::to_string(r.rows) + " - " + r.why;
        if (!r.places.empty()) {
            line += " (at ";
            for (std::size_t i = 0; i < r.places.size(); ++i) line += (i ? "; " : "") + r.places[i];
            if (r.morePlaces > 0) line += "; and " + std::to_string(r.morePlaces) + " more";
            line += ")";
        }
        out.push_back(std::move(line));
    }
    return out;
}

void SaveVerdict::Add(const std::string& name, const TableResult& r, bool failed) {
    ++tables;
    written += r.written;
    leftOut += r.leftOut;
    doubtful += r.doubtful;
    // Incomplete outranks doubtful: a table with 2 rows left out and 3 doubtful is listed as
    // incomplete only, though its 3 rows still enter the doubtful total.
    if (failed || r.leftOut > 0) {
        ++tablesIncomplete;
        incompleteNames.push_back(name);
    } else if (r.doubtful > 0) {
        ++tablesDoubtful;
        doubtfulNames.push_back(name);
    }
}

namespace {

std::string Tables(int n) { return std::to_string(n) + (n == 1 ? " table" : " tables"); }

std::string Names(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 10;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
    return out;
}

}  // namespace

SaveVerdict::Closing SaveVerdict::SaveClosing(const std::string& now, bool lost) const {
    Closing c;
    c.countLines = {"Total rows written  :  " + std::to_string(written),
                    "Total rows left out  :  " + std::to_string(leftOut),
                    "Total rows written from doubtful log data  :  " + std::to_string(doubtful)};
    const std::string counts = "\n\nRows written: " + std::to_string(written) + "; left out: " +
                               std::to_string(leftOut) + "; written but doubtful: " + std::to_string(doubtful) + ".";
    if (!lost && Complete()) {
        c.caption = "Save Complete";
        c.box = "\n\nSaving process completed.";
        c.line = "Saving process completed on " + now;
        return c;
    }
    // With no table incomplete, the doubtful total belongs wholly to the tables in doubtfulNames.
    if (!lost && tablesIncomplete == 0) {
        c.caption = "Saved With Doubtful Rows";
        c.box = "\n\nSaving process completed, but " + std::to_string(doubtful) + (doubtful == 1 ? " row" : " rows") +
                " of " + Tables(tablesDoubtful) + " (" + Names(doubtfulNames) +
                ") came from damaged or uncertain log data: they are saved and marked, and may not be what the "
                "server held." + counts + "\n\nThe log window names them, where they are and why.";
        c.line = "Saving process completed with doubtful rows on " + now;
        return c;
    }
    // A connection lost before any table was marked incomplete still reports one, so the text
    // never says 0 tables.
    const int failed = tablesIncomplete > 0 ? tablesIncomplete : 1;
    const std::string tables = std::to_string(failed) + (failed == 1 ? " table was" : " tables were") +
                               " not saved completely.\n\nThe log window names them and says what failed.";
    c.caption = "Save Incomplete";
    c.box = (lost ? "\n\nThe connection to the MySQL server was lost during the save: "
                  : "\n\nSaving process completed with errors: ") +
            tables + counts;
    c.line = (lost ? "The connection to the MySQL server was lost: saving process ended on "
                   : "Saving process completed with errors on ") +
             now;
    return c;
}

}  // namespace velquor
