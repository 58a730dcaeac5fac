#include "app/TreeModelList.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/RecoverThread.h"
#include "app/RedoTableCopies.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

std::int32_t ToInt32(const std::string& text) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(LeadingInt64(text), INT32_MIN, INT32_MAX));
}

std::vector<ListColumnLayout> ParseColumnLayout(const std::string& layout) {
    std::vector<ListColumnLayout> out;
    std::size_t pos = 0;
    while (pos <= layout.size()) {
        const std::size_t comma = layout.find(',', pos);
        if (comma == std::string::npos) break;
        ListColumnLayout col;
        col.m_strTitle = layout.substr(pos, comma - pos);
        pos = comma + 1;
        std::size_t semi = layout.find(';', pos);
        if (semi == std::string::npos) semi = layout.size();
        col.m_nWidth = ToInt32(layout.substr(pos, semi - pos));
        pos = semi + 1;
        out.push_back(std::move(col));
    }
    return out;
}

RecordListKind CurrentListKind(const CVelquorApp& app) {
    if (!app.m_arrTables.empty() && app.m_bViewRedo) return RecordListKind::REDO;
    if (!app.m_arrBinLogTables.empty() && app.m_bViewBinary) return RecordListKind::BINARY;
    if (!app.m_arrGeneralTables.empty() && app.m_bViewGeneral)
        return app.m_bOtherTransactions ? RecordListKind::OTHER : RecordListKind::GENERAL;
    return RecordListKind::NONE;
}

namespace {

struct KindText {
    const char* text;
    int image;
};

KindText TextOfKind(RecordListKind kind, std::uint8_t type) {
    switch (kind) {
        case RecordListKind::REDO:
            if (type == 1) return {"Insert", REC_PIC_INSERT};
            if (type == 3) return {"Update", REC_PIC_UPDATE};
            if (type == 2) return {"Delete", REC_PIC_DELETE};
            break;
        case RecordListKind::BINARY:
        case RecordListKind::GENERAL:
            if (type == 0) return {"Create", REC_PIC_CREATE};
            if (type == 1) return {"Insert", REC_PIC_INSERT};
            if (type == 3) return {"Update", REC_PIC_UPDATE};
            if (type == 2) return {"Delete", REC_PIC_DELETE};
            break;
        case RecordListKind::OTHER:
            if (type == 0) return {"OTHER", REC_PIC_OTHER};
            break;
        case RecordListKind::NONE:
            break;
    }
    return {"", -1};
}

}  // namespace

namespace {

// The row of an entry, its texts copied (a const entry) or moved (an entry the caller gives up). Each cell is
// made once in its place: a braced list would copy every text twice.
template <class Entry>
RecordRow RowOf(RecordListKind kind, Entry&& e, int nColumns) {
    RecordRow row;
    if (kind == RecordListKind::NONE) return row;
    const KindText k = TextOfKind(kind, e.m_nType);
    row.m_nImage = k.image;
    auto& cells = row.m_arrCells;
    cells.reserve(std::max(nColumns, 6));
    auto add = [&cells](auto&& text) { cells.emplace_back(std::forward<decltype(text)>(text)); };
    add(k.text);
    switch (kind) {
        case RecordListKind::REDO:
            add(std::forward<Entry>(e).m_strTransactionName);
            add(std::forward<Entry>(e).m_strTableName);
            add(std::forward<Entry>(e).m_strQuery);
            add(std::forward<Entry>(e).m_strRecordId);
            break;
        case RecordListKind::BINARY:
        case RecordListKind::GENERAL:
            add(std::forward<Entry>(e).m_strTime);
            add(std::forward<Entry>(e).m_strTransactionName);
            add(std::forward<Entry>(e).m_strTableName);
            add(std::forward<Entry>(e).m_strQuery);
            add(std::forward<Entry>(e).m_strRecordId);
            break;
        case RecordListKind::OTHER:
            add(std::forward<Entry>(e).m_strTime);
            add(std::forward<Entry>(e).m_strTransactionName);
            add(std::forward<Entry>(e).m_strQuery);
            break;
        case RecordListKind::NONE:
            break;
    }
    cells.resize(nColumns > 0 ? static_cast<std::size_t>(nColumns) : 0);
    return row;
}

}  // namespace

RecordRow MakeRecordRow(RecordListKind kind, const structQueryListAll& e, int nColumns) {
    return RowOf(kind, e, nColumns);
}

RecordRow MakeRecordRow(RecordListKind kind, structQueryListAll&& e, int nColumns) {
    return RowOf(kind, std::move(e), nColumns);
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

namespace {

enum CellClass { CELL_EMPTY = 0, CELL_NUMBER = 1, CELL_DATE = 2, CELL_TEXT = 3 };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// DD/MM/YYYY: ten characters, digits but at the third and sixth, which are "/".
bool IsDate(const std::string& s) {
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!IsDigit(s[i])) return false;
    return true;
}

CellClass ClassOf(const std::string& s) {
    if (s.empty()) return CELL_EMPTY;
    if (std::all_of(s.begin(), s.end(), IsDigit)) return CELL_NUMBER;
    if (IsDate(s)) return CELL_DATE;
    return CELL_TEXT;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Digit texts by value, of any length: without their leading zeros, the longer is the larger.
int CompareDigits(const std::string& a, const std::string& b) {
    std::size_t ia = a.find_first_not_of('0'), ib = b.find_first_not_of('0');
    std::string_view va = ia == std::string::npos ? std::string_view() : std::string_view(a).substr(ia);
    std::string_view vb = ib == std::string::npos ? std::string_view() : std::string_view(b).substr(ib);
    if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
    return Sign(va.compare(vb));
}

int CompareDates(const std::string& a, const std::string& b) {
    if (int c = a.compare(6, 4, b, 6, 4)) return Sign(c);  // year
    if (int c = a.compare(3, 2, b, 3, 2)) return Sign(c);  // month
    return Sign(a.compare(0, 2, b, 0, 2));                 // day
}

}  // namespace

int CompareCellTexts(const std::string& a, const std::string& b) {
    const CellClass ca = ClassOf(a), cb = ClassOf(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    int c = 0;
    switch (ca) {
        case CELL_EMPTY:
            return 0;
        case CELL_NUMBER:
            c = CompareDigits(a, b);
            break;
        case CELL_DATE:
            c = CompareDates(a, b);
            break;
        case CELL_TEXT:
            c = Sign(std::strcoll(a.c_str(), b.c_str()));
            break;
    }
    // Texts that the order above holds equal ("7" and "007", collation ties) are ordered by their bytes, so
    // that only equal texts compare equal.
    return c != 0 ? c : Sign(a.compare(b));
}

int CompareRows(const RecordRow& a, const RecordRow& b, int column, bool ascending) {
    static const std::string empty;
    auto cell = [column](const RecordRow& r) -> const std::string& {
        return column >= 0 && static_cast<std::size_t>(column) < r.m_arrCells.size() ? r.m_arrCells[column] : empty;
    };
    return ascending ? CompareCellTexts(cell(a), cell(b)) : CompareCellTexts(cell(b), cell(a));
}

void SortRecordRows(std::vector<RecordRow>& rows, int column, bool ascending) {
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](const RecordRow& a, const RecordRow& b) {
        return CompareRows(a, b, column, ascending) < 0;
    });
}

std::uint32_t RowBackground(long row) { return row % 2 == 1 ? 0xC5D5F4u : 0xFFFFFFu; }

// ---------------------------------------------------------------------------------------------------------
// Clicks

namespace {

const std::string& Cell(const std::vector<std::string>& cells, std::size_t i) {
    static const std::string empty;
    return i < cells.size() ? cells[i] : empty;
}

bool IsDecodedKind(const std::string& type) {
    return EqualsNoCase(type, "INSERT") || EqualsNoCase(type, "DELETE") || EqualsNoCase(type, "UPDATE");
}

}  // namespace

RowClickPlan PlanRowClick(CVelquorApp& app, const std::vector<std::string>& cells) {
    RowClickPlan plan;
    plan.kind = CurrentListKind(app);
    CQueryDetails& d = app.m_dlgQueryDetails;
    if (plan.kind == RecordListKind::REDO) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTransaction = Cell(cells, 1);
        d.m_strTable = Cell(cells, 2);
        d.m_strQuery = Cell(cells, 3);
        // The key: the ib_logfile suffix, "$", the record number.
        const std::string& key = Cell(cells, 4);
        const std::size_t dollar = key.find('$');
        const std::string suffix = dollar == std::string::npos ? std::string() : key.substr(0, dollar);
        plan.record = ToInt32(dollar == std::string::npos ? key : key.substr(dollar + 1));
        plan.text = suffix;
        plan.clearDataView = true;
        if (IsDecodedKind(d.m_strKind) && plan.record >= 0) plan.action = RowClickPlan::DECODE_REDO;
        // The list numbers the rows on over every record the log holds of the table: the row's own record
        // becomes the current table, and the number its own.
        if (plan.action == RowClickPlan::DECODE_REDO && app.m_nCurTable >= 0) {
            if (auto own = RedoCopyOfNumber(app, static_cast<std::size_t>(app.m_nCurTable), plan.record)) {
                app.m_nCurTable = static_cast<int>(own->first);
                plan.record = own->second;
            }
        }
    } else if (plan.kind == RecordListKind::BINARY || plan.kind == RecordListKind::GENERAL) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        d.m_strTable = Cell(cells, 3);
        d.m_strQuery = Cell(cells, 4);
        const std::string& key = Cell(cells, 5);
        plan.record = ToInt32(key);
        plan.text = key;
        plan.clearDataView = true;
        if (IsDecodedKind(d.m_strKind)) plan.action = RowClickPlan::LOAD_ROW;
    }
    return plan;
}

void StartRowLoad(CVelquorApp& app, const RowClickPlan& plan, MessageTarget* notify) {
    if (plan.action != RowClickPlan::LOAD_ROW) return;
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = notify;
    t->m_request = ClickRequest(app);  // the kind of the list clicked
    t->m_bLoadRow = 1;
    t->m_nRow = plan.record;
    t->m_strRowKey = plan.text;
    app.m_bIdle = 0;  // before the resume, so that the run's end can never be overtaken
    t->Resume();
}

void PrepareRowDetails(CVelquorApp& app, const std::vector<std::string>& cells) {
    CQueryDetails& d = app.m_dlgQueryDetails;
    RecordListKind kind = CurrentListKind(app);
    if (kind == RecordListKind::REDO) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTransaction = Cell(cells, 1);
        d.m_strTable = Cell(cells, 2);
        d.m_strQuery = Cell(cells, 3);
    } else if (kind == RecordListKind::BINARY) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        d.m_strTable = Cell(cells, 3);
        d.m_strQuery = Cell(cells, 4);
    } else if (kind == RecordListKind::GENERAL || kind == RecordListKind::OTHER) {
        // The last browse listed the other statements: this is their list.
        if (app.m_bLastOther) app.m_bOtherTransactions = 1;
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        if (!app.m_bOtherTransactions) {
            d.m_strTable = Cell(cells, 3);
            d.m_strQuery = Cell(cells, 4);
        } else {
            d.m_strQuery = Cell(cells, 3);
        }
    }
}

WelcomePicture WelcomePictureFor(float dpiX) {
    if (dpiX < 110.0f) return {311, 750, 379};
    if (dpiX < 144.0f) return {402, 937, 473};
    return {390, 1125, 568};
}

}  // namespace velquor
