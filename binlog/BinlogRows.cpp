// Decoding the rows events of a binary-log table: the rows event by its real layout (post-header, extra data,
// packed column count, columns-present bitmaps, then per row a null bitmap sized from the present columns and
// the values), the row handlers with their work lists and statement texts, and the value frame.
#include <algorithm>
#include <cstring>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinlogWork.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor {
using namespace binlog;

namespace {

bool IsBinaryTypeText(const std::string& t) {
    static const char* names[] = {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob",
                                  "geometry", "point", "linestring", "polygon", "multipoint",
                                  "multilinestring", "multipolygon", "geometrycollection"};
    for (const char* n : names)
        if (EqualsNoCase(t, n)) return true;
    return false;
}

ColumnLayout MakeLayout(const BinColumnInfo& bc, const BinLayoutColumn* lc) {
    ColumnLayout l;
    l.type = lc ? lc->type : bc.m_byBinlogType;
    l.meta = lc ? lc->meta : bc.m_nBinlogMeta;
    l.isUnsigned = ToLowerAscii(bc.m_strAttr).find("unsigned") != std::string::npos;
    l.charset = !bc.m_strCharset.empty() ? bc.m_strCharset : lc ? lc->charset : std::string();
    l.isBinary = l.charset == "binary" || IsBinaryTypeText(bc.m_strType);
    if (!bc.m_arrValues.empty()) l.members = &bc.m_arrValues;
    if (l.type == kTypeFloat || l.type == kTypeDouble) l.scale = bc.m_nScale;
    if (l.type == kTypeYear && bc.m_nLength == 2) l.yearWidth = 2;
    return l;
}

ColumnLayout EventLayout(const BinLayoutColumn& lc) {
    ColumnLayout l;
    l.type = lc.type;
    l.meta = lc.meta;
    l.isUnsigned = ToLowerAscii(lc.attr).find("unsigned") != std::string::npos;
    l.charset = lc.charset;
    l.isBinary = l.charset == "binary" || IsBinaryTypeText(lc.typeName);
    if (!lc.members.empty()) l.members = &lc.members;
    if (l.type == kTypeFloat || l.type == kTypeDouble) l.scale = lc.scale;
    if (l.type == kTypeYear && lc.length == 2) l.yearWidth = 2;
    return l;
}

BinValue Absent() {
    BinValue v;
    v.m_bPresent = false;
    v.m_strSql = "DEFAULT";
    return v;
}

bool SameValue(const BinValue& a, const BinValue& b) {
    return a.m_bNull == b.m_bNull && a.m_strText == b.m_strText && a.m_strBytes == b.m_strBytes;
}

std::string Backticked(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        out += c;
        if (c == '`') out += '`';
    }
    return out + "`";
}

}  // namespace

bool EngineBinlogPart::FormatRowValue(int ordinal, const ColumnLayout& layout, const BinColumnInfo* column,
                                      ByteCursor& cursor, BinValue& out, std::string& error) {
    // A set null bit means the row image holds no bytes for the column, whatever its definition says
    if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < m_abyBinNullFlags.size() &&
        m_abyBinNullFlags[static_cast<std::size_t>(ordinal)]) {
        out = BinValue();
        out.m_bNull = true;
        out.m_strText = out.m_strSql = "NULL";
        return true;
    }
    (void)column;
    // Binary values keep their bytes in every form: the shown text is their hexadecimal digits
    return DecodeValue(layout, cursor, out, error);
}

std::string EngineBinlogPart::DecodeBinlogRowsEvent() {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    BinlogWork& w = Work();
    ReadOnlyFile& f = e.m_fileLog;
    BinLogInfo* table = e.m_pCurBinTable;
    if (!f.IsOpen() || !table) return {};
    const std::string path = m_strBinLogPath.empty() ? f.Path().string() : m_strBinLogPath;
    const std::uint64_t fileSize = f.Size();
    const std::uint64_t target = m_ullBinPos;
    m_nRowsBytesRead = 0;
    auto exhaust = [&] {
        m_ullBinPos = fileSize;
        m_ullBinBytesLeft = 0;
        f.Seek(fileSize);
    };

    auto fit = w.formats.find(path);
    if (fit == w.formats.end()) {
        FileFormat fmt = ReadFileFormat(f);
        fit = w.formats.emplace(path, fmt).first;
    }
    const FileFormat& fmt = fit->second;
    if (!fmt.valid) {
        e.AppendLog(Format("The binary log %s is not read: %s", path.c_str(), fmt.error.c_str()));
        exhaust();
        return {};
    }

    // The event: the one starting at the position, else the one the position lies in (a row recorded inside it)
    auto& spans = w.spans[path];
    std::uint64_t start = 0, size = 0;
    bool found = false;
    auto sp = spans.upper_bound(target);
    if (sp != spans.begin()) {
        --sp;
        if (sp->first <= target && target < sp->second) start = sp->first, size = sp->second - sp->first, found = true;
    }
    if (!found && target + kHeaderLen <= fileSize) {
        std::uint8_t head[kHeaderLen];
        f.Seek(target);
        if (f.Read(head, kHeaderLen) == kHeaderLen) {
            EventHeader h = ParseEventHeader(head, target);
            if (IsRowsV2(h.type) && h.size >= kHeaderLen + fmt.ChecksumLen() && h.size <= fileSize - target &&
                (h.nextPos == 0 || h.nextPos == target + h.size))
                start = target, size = h.size, found = true;
        }
    }
    if (!found) {
        // Walk the file's events from its start to the one that holds the position
        for (std::uint64_t p = fmt.firstEvent; p + kHeaderLen <= fileSize && !app.m_bStop;) {
            std::uint8_t head[kHeaderLen];
            f.Seek(p);
            if (f.Read(head, kHeaderLen) != kHeaderLen) break;
            EventHeader h = ParseEventHeader(head, p);
            if (h.size < kHeaderLen || h.size > fileSize - p) break;
            if (target >= p && target < p + h.size) {
                start = p, size = h.size, found = true;
                break;
            }
            p += h.size;
        }
    }
    if (!found) {
        e.AppendLog(Format("Binary log %s: no event lies at %llu", path.c_str(), static_cast<unsigned long long>(target)));
        exhaust();
        return {};
    }
    if (size > (1u << 30)) {  // more than the largest packet a server sends: damage, not an event to hold in memory
        e.AppendLog(Format("Binary log %s: the event at %llu claims %llu bytes; it is not decoded", path.c_str(),
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(size)));
        exhaust();
        return {};
    }
    std::vector<std::uint8_t> ev(static_cast<std::size_t>(size));
    f.Seek(start);
    if (f.Read(ev.data(), ev.size()) != ev.size()) {
        exhaust();
        return {};
    }
    EventHeader h = ParseEventHeader(ev.data(), start);
    const std::string timeText = FormatUnixTime(h.timestamp);
    auto finish = [&] {
        w.inRowsLoop = false;
        w.rowColumnsReady = false;
        w.eventNames.clear();
        w.toTable.clear();
        m_ullBinPos = start + size;
        m_ullBinBytesLeft = fileSize - m_ullBinPos;
        e.m_ullFilePos = m_ullBinPos;
        m_nRowsBytesRead = static_cast<int>(size);
        f.Seek(m_ullBinPos);
    };
    if (!IsRowsV2(h.type)) {
        e.AppendLog(Format("Binary log %s: the event at %llu is a %s event, not a rows event", path.c_str(),
                           static_cast<unsigned long long>(start), EventTypeName(h.type).c_str()));
        finish();
        return {};
    }
    spans[start] = start + size;
    m_byNextRowsType = h.type;
    m_nRowsEventSize = static_cast<int>(size);
    RowsEvent r;
    std::string err;
    const std::size_t evLen = static_cast<std::size_t>(size - fmt.ChecksumLen());
    if (!ParseRowsEventHeader(ev.data(), evLen, fmt.PostHeaderLen(h.type, 10), r, err)) {
        e.AppendLog(Format("Binary log %s: the %s event at %llu is damaged (%s); it is not decoded", path.c_str(),
                           EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start), err.c_str()));
        finish();
        return timeText;
    }

    // The event's columns: what its own registration recorded (its Table_map's layout under the names of the
    // definition in force there), else the table's own when their count fits
    const BinLayout* layout = nullptr;
    auto la = w.layoutAt.find(path);
    if (la != w.layoutAt.end()) {
        auto it = la->second.upper_bound(start);
        if (it != la->second.begin()) layout = &w.layouts[static_cast<std::size_t>(std::prev(it)->second)];
    }
    const auto& cols = table->m_arrColumns;
    if (layout && layout->size() != r.columnCount) layout = nullptr;
    const std::size_t n = layout ? layout->size() : cols.size();
    std::vector<ColumnLayout> layouts;
    std::vector<std::string> names;
    layouts.reserve(n);
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (layout) {
            layouts.push_back(EventLayout((*layout)[i]));
            names.push_back((*layout)[i].name);
        } else {
            layouts.push_back(MakeLayout(*cols[i], nullptr));
            names.push_back(cols[i]->m_strName);
        }
    }
    if (r.columnCount != n) {
        e.AppendLog(Format("Binary log %s: the %s event at %llu has %llu columns, the table %s.%s has %zu; it is not "
                           "decoded", path.c_str(), EventTypeName(h.type).c_str(),
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(r.columnCount),
                           table->m_strDatabase.c_str(), table->m_strTable.c_str(), cols.size()));
        finish();
        return timeText;
    }
    // Where the event's columns are not the table's, each table column takes the event's column of its name
    std::vector<int>& toTable = w.toTable;
    toTable.clear();
    bool same = n == cols.size();
    for (std::size_t i = 0; i < n && same; ++i) same = EqualsNoCase(names[i], cols[i]->m_strName);
    if (!same) {
        toTable.assign(cols.size(), -1);
        for (std::size_t j = 0; j < cols.size(); ++j)
            for (std::size_t i = 0; i < n; ++i)
                if (EqualsNoCase(names[i], cols[j]->m_strName)) {
                    toTable[j] = static_cast<int>(i);
                    break;
                }
    }
    w.eventNames = std::move(names);
    for (const auto& l : layouts)
        if (l.type == 0 && FixedValueSize(l) < 0) {
            e.AppendLog(Format("Binary log %s: the layout of the table %s.%s is not known (no Table_map event of it "
                               "was recorded); the event at %llu is not decoded", path.c_str(),
                               table->m_strDatabase.c_str(), table->m_strTable.c_str(),
                               static_cast<unsigned long long>(start)));
            finish();
            return timeText;
        }

    // The row images, one after the other up to the checksum
    ByteCursor c {ev.data(), evLen, r.rowsOffset};
    auto image = [&](const std::vector<std::uint8_t>& present, std::vector<BinValue>& values, int& nullBytes) {
        std::size_t count = CountBits(present, n);
        nullBytes = static_cast<int>((count + 7) / 8);
        if (!c.Has(static_cast<std::size_t>(nullBytes))) {
            err = "its null bitmap runs past the end of the event";
            return false;
        }
        const std::uint8_t* nb = c.data + c.pos;
        c.pos += static_cast<std::size_t>(nullBytes);
        m_abyBinNullFlags.assign(n, 0);
        values.assign(n, BinValue());
        for (std::size_t i = 0, k = 0; i < n; ++i) {
            if (!BitSet(present, i)) continue;
            m_abyBinNullFlags[i] = (nb[k / 8] >> (k % 8)) & 1;
            ++k;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!BitSet(present, i)) {
                values[i] = Absent();
                continue;
            }
            std::string why;
            if (!FormatRowValue(static_cast<int>(i), layouts[i], nullptr, c, values[i], why)) {
                err = Format("column %zu (%s): %s", i + 1, w.eventNames[i].c_str(), why.c_str());
                return false;
            }
        }
        return true;
    };
    const bool update = h.type == kUpdateRows;
    w.inRowsLoop = true;
    w.rowColumnsReady = false;
    int rowIndex = 0;
    bool decodedTarget = false;
    while (c.pos < evLen && !app.m_bStop) {
        std::size_t rowStart = c.pos;
        std::vector<BinValue> first, second;
        int nb1 = 0, nb2 = 0;
        if (!image(r.present, first, nb1) || (update && !image(r.presentAfter, second, nb2))) {
            e.AppendLog(Format("Binary log %s: row %d of the %s event at %llu cannot be read (%s); the rest of the "
                               "event is passed over", path.c_str(), rowIndex + 1, EventTypeName(h.type).c_str(),
                               static_cast<unsigned long long>(start), err.c_str()));
            break;
        }
        if (c.pos == rowStart) {
            // A row image of no columns takes no bytes: the walk would stand still and list it without end
            e.AppendLog(Format("Binary log %s: the %s event at %llu names no columns; its rows are passed over",
                               path.c_str(), EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start)));
            break;
        }
        // The first row is recorded at its event, every later one at the first byte of its row image
        std::uint64_t rowPos = rowIndex == 0 ? start : start + rowStart;
        bool wanted = !m_bBinRecordPass || rowPos == target;
        if (wanted) {
            m_ullRowsEventPos = rowPos;
            m_nBinRowSkipLen = nb1;
            std::size_t before = m_arrBinDecodedRows.size();
            // The images are the row's own from here on: they move into it.
            if (h.type == kWriteRows) {
                DecodeBinlogInsertRow(timeText, std::move(first));
            } else if (h.type == kDeleteRows) {
                DecodeBinlogDeleteRow(timeText, std::move(first));
            } else {
                DecodeBinlogUpdateRow(timeText, 2, std::move(first));
                DecodeBinlogUpdateRow(timeText, 1, std::move(second));
            }
            if (m_arrBinDecodedRows.size() > before) {
                auto& d = m_arrBinDecodedRows.back();
                d.m_ullEventPos = start;
                d.m_ullRowPos = rowPos;
                d.m_strFile = path;
            }
            decodedTarget = true;
            if (m_bBinRecordPass) break;
        }
        ++rowIndex;
    }
    if (m_bBinRecordPass && !decodedTarget)
        e.AppendLog(Format("Binary log %s: no row of the %s event at %llu starts at %llu", path.c_str(),
                           EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start),
                           static_cast<unsigned long long>(target)));
    finish();
    return timeText;
}

// ---- row handlers --------------------------------------------------------------------------------------------

namespace {

// Common start of a handler call; false when the application's current table is another one.
bool StartRow(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    e.m_arrBinRowBefore.clear();
    e.m_arrBinRowValues.clear();
    BinLogInfo* t = e.m_pCurBinTable;
    if (!t || !EqualsNoCase(app.m_strCurDatabase, t->m_strDatabase) || !EqualsNoCase(app.m_strCurTableName, t->m_strTable))
        return false;
    BinlogWork& w = e.Work();
    // The column info is the same for every row of an event: it is built for its first row only.
    if (w.inRowsLoop && w.rowColumnsReady) return true;
    e.BuildTempColInfoList();
    const std::vector<std::string>& names = w.eventNames;
    if (!names.empty()) {
        e.m_arrRowColumnNames = names;
    } else {
        e.m_arrRowColumnNames.clear();
        for (const auto* c : t->m_arrColumns) e.m_arrRowColumnNames.push_back(c->m_strName);
    }
    w.rowColumnsReady = w.inRowsLoop;
    return true;
}

template <class T>
std::vector<T> InTableOrder(const std::vector<T>& row, const std::vector<int>& toTable, const T& missing) {
    std::vector<T> out;
    out.reserve(toTable.size());
    for (int i : toTable) out.push_back(i >= 0 && static_cast<std::size_t>(i) < row.size() ? row[static_cast<std::size_t>(i)] : missing);
    return out;
}

// The statement texts of rows are what the list shows and what an export in the transaction layout writes; a save
// into a server and an export of the records alone never read them, so they are not built for those.
bool StatementTextsWanted(const RunRequest& request) {
    return !TheApp().m_bSaving || request.TransactionFile();
}

// End of a handler call: the row-image node, its full values and the row's statement entry (an empty text where
// no statement text is wanted). The images move into the row.
void FinishRow(CRecoveryEngine& e, const std::string& kind, const std::string& timeText, std::vector<BinValue>&& values,
               std::vector<BinValue>* before) {
    // The full values follow the row-image list, which others empty as a whole: start afresh with it
    if (e.m_lstBinRowImages.Empty()) e.m_arrBinDecodedRows.clear();
    BinlogWork& w = e.Work();
    BinRowImageNode* node = e.m_lstBinRowImages.Append();
    BinDecodedRow d;
    d.m_strKind = kind;
    // The statement text names the event's own columns; the row's cells follow the table's
    e.m_arrBinStmtTexts.push_back(StatementTextsWanted(e.Run()) ? e.BuildStatementText(kind) : std::string());
    if (w.toTable.empty()) {
        node->m_arrValues = std::move(e.m_arrBinRowValues);
        node->m_arrThird = std::move(e.m_arrBinRowBefore);
        d.m_arrValues = std::move(values);
        if (before) d.m_arrBefore = std::move(*before);
    } else {
        static const BinValue absent = Absent();
        node->m_arrValues = InTableOrder(e.m_arrBinRowValues, w.toTable, std::string());
        node->m_arrThird = InTableOrder(e.m_arrBinRowBefore, w.toTable, std::string());
        d.m_arrValues = InTableOrder(values, w.toTable, absent);
        if (before) d.m_arrBefore = InTableOrder(*before, w.toTable, absent);
        d.m_arrEventNames = w.eventNames;
        d.m_arrEventValues = std::move(values);
        if (before) d.m_arrEventBefore = std::move(*before);
    }
    e.m_arrBinRowValues.clear();
    e.m_arrBinRowBefore.clear();
    e.m_arrBinDecodedRows.push_back(std::move(d));
    e.m_arrBinStmtRowCounts.push_back(1);
    e.m_arrBinStmtKinds.push_back(kind);
    e.m_arrBinStmtPositions.push_back(e.m_ullRowsEventPos);
    e.m_arrBinStmtSizes.push_back(e.m_nRowsEventSize);
    e.m_arrBinStmtTimes.push_back(timeText);
    e.m_arrBinStmtValues.clear();
}

// A value as the listed and exported statement texts write it: an SQL literal, so that a text copied out of
// the list runs as the row it shows, whatever the logged value holds; binary values as hex literals.
std::string StatementLiteral(const BinValue& v) {
    return !v.m_bBinary || v.m_bNull ? v.m_strSql : HexLiteral(v.m_strBytes);
}

}  // namespace

void EngineBinlogPart::DecodeBinlogInsertRow(const std::string& timeText, std::vector<BinValue> row) {
    CRecoveryEngine& e = SelfOf(this);
    if (!StartRow(e)) return;
    const bool texts = StatementTextsWanted(e.Run());
    for (const auto& v : row) {
        m_arrBinRowValues.push_back(v.m_strText);
        if (texts) m_arrBinStmtValues.push_back(StatementLiteral(v));
    }
    FinishRow(e, "insert", timeText, std::move(row), nullptr);
}

void EngineBinlogPart::DecodeBinlogDeleteRow(const std::string& timeText, std::vector<BinValue> row) {
    CRecoveryEngine& e = SelfOf(this);
    if (!StartRow(e)) return;
    const bool texts = StatementTextsWanted(e.Run());
    for (const auto& v : row) {
        m_arrBinRowValues.push_back(v.m_strText);
        if (texts) m_arrBinStmtValues.push_back(StatementLiteral(v));
    }
    FinishRow(e, "delete", timeText, std::move(row), nullptr);
}

void EngineBinlogPart::DecodeBinlogUpdateRow(const std::string& timeText, int pass, std::vector<BinValue> img) {
    CRecoveryEngine& e = SelfOf(this);
    std::vector<BinValue>& beforeImage = Work().updateBefore;
    if (!StartRow(e)) return;
    const bool texts = StatementTextsWanted(e.Run());
    if (pass == 2) {
        m_arrBinStmtValues.clear();
        m_arrBinUpdBefore.clear();
        for (const auto& v : img) {
            m_arrBinUpdBefore.push_back(v.m_strText);
            if (texts) m_arrBinStmtValues.push_back(StatementLiteral(v));
        }
        beforeImage = std::move(img);
        return;
    }
    for (std::size_t i = 0; i < img.size(); ++i) {
        const BinValue& v = img[i];
        m_arrBinRowValues.push_back(v.m_strText);
        if (!texts || !v.m_bPresent) continue;
        bool changed = i >= beforeImage.size() || !beforeImage[i].m_bPresent || !SameValue(beforeImage[i], v);
        if (changed && i < m_arrRowColumnNames.size()) {
            m_arrBinSetValues.push_back(StatementLiteral(v));
            m_arrBinSetColumns.push_back(m_arrRowColumnNames[i]);
        }
    }
    m_arrBinRowBefore = std::move(m_arrBinUpdBefore);
    FinishRow(e, "update", timeText, std::move(img), &beforeImage);
    m_arrBinSetValues.clear();
    m_arrBinSetColumns.clear();
    m_arrBinUpdBefore.clear();
    beforeImage.clear();
}

std::string EngineBinlogPart::BuildStatementText(const std::string& kind) {
    CVelquorApp& app = TheApp();
    const std::string& t = app.m_strCurTableName;
    std::string s;
    if (kind == "insert") {
        s = "insert into " + Backticked(t) + "( ";
        for (std::size_t i = 0; i < m_arrRowColumnNames.size() && !app.m_bStop; ++i)
            s += (i ? " , " : "") + Backticked(m_arrRowColumnNames[i]);
        s += " ) ";
        s += " values ";
        s += " ( ";
        for (std::size_t i = 0; i < m_arrBinStmtValues.size() && !app.m_bStop; ++i)
            s += (i ? " , " : "") + m_arrBinStmtValues[i];
        s += " ) ";
    } else if (kind == "delete") {
        s = "delete from " + Backticked(t) + " where ";
        if (!m_arrRowColumnNames.empty()) s += Backticked(m_arrRowColumnNames[0]);
        s += " = ";
        if (!m_arrBinStmtValues.empty()) s += m_arrBinStmtValues[0];
        s += " ; ";
    } else if (kind == "update") {
        s = "update " + Backticked(t) + " set ";
        for (std::size_t k = 0; k < m_arrBinSetColumns.size() && k < m_arrBinSetValues.size() && !app.m_bStop; ++k)
            s += (k ? " , " : "") + Backticked(m_arrBinSetColumns[k]) + " = " + m_arrBinSetValues[k];
        s += " where ";
        if (!m_arrRowColumnNames.empty()) s += Backticked(m_arrRowColumnNames[0]);
        s += " = ";
        if (!m_arrBinStmtValues.empty()) s += m_arrBinStmtValues[0];
        s += " ; ";
    }
    return s;
}

}  // namespace velquor
