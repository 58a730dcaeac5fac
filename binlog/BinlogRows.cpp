// Decoding the rows events of a binary-log table: the rows event by its real layout (post-header, extra data,
// packed column count, columns-present bitmaps, then per row a null bitmap sized from the present columns and
// the values), the row handlers with their work lists and statement texts, and the value frame.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>

#include "binlog/BinlogReader.h"
#include "binlog/BinlogShapes.h"
#include "binlog/BinlogWork.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor::binlog {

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
    v.m_strText = kAbsentText;
    v.m_strSql = "DEFAULT";
    return v;
}

bool SameValue(const BinValue& a, const BinValue& b) {
    return a.m_bNull == b.m_bNull && a.m_strText == b.m_strText && a.m_strBytes == b.m_strBytes;
}

void AppendBackticked(std::string& out, const std::string& name) {
    out += '`';
    for (char c : name) {
        out += c;
        if (c == '`') out += '`';
    }
    out += '`';
}

}  // namespace

RowsDecoder::RowsDecoder() : m_work(std::make_unique<Work>()) {}
RowsDecoder::~RowsDecoder() = default;

const std::pair<std::uint64_t, std::uint64_t>* RowsDecoder::Work::SpanBefore(const Spans& spans,
                                                                           std::uint64_t target) {
    auto it = std::upper_bound(spans.begin(), spans.end(), target,
                               [](std::uint64_t t, const auto& span) { return t < span.first; });
    return it == spans.begin() ? nullptr : &*std::prev(it);
}

void RowsDecoder::Work::KeepSpan(Spans& spans, std::uint64_t start, std::uint64_t end) {
    // A pass decodes a file's events in their order: the span goes at the end, but a click may come back
    auto it = std::lower_bound(spans.begin(), spans.end(), start,
                               [](const auto& span, std::uint64_t s) { return span.first < s; });
    if (it != spans.end() && it->first == start) {
        it->second = end;
        return;
    }
    if (spans.size() >= kKeptSpans) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < spans.size(); i += 2) spans[kept++] = spans[i];
        spans.resize(kept);
        it = std::lower_bound(spans.begin(), spans.end(), start,
                              [](const auto& span, std::uint64_t s) { return span.first < s; });
    }
    spans.insert(it, {start, end});
}

void RowsDecoder::Reset() { *m_work = Work(); }

void RowsDecoder::UseLayouts(std::shared_ptr<const EventLayouts> layouts) {
    m_work->layouts = std::move(layouts);
    m_work->spans.clear();  // the events decoded for the table listed before
}

bool RowsDecoder::FormatRowValue(int ordinal, const ColumnLayout& layout, ByteCursor& cursor, BinValue& out,
                                 std::string& error) const {
    // A set null bit means the row image holds no bytes for the column, whatever its definition says
    if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < m_abyBinNullFlags.size() &&
        m_abyBinNullFlags[static_cast<std::size_t>(ordinal)]) {
        out = BinValue();
        out.m_bNull = true;
        out.m_strText = out.m_strSql = "NULL";
        return true;
    }
    // Binary values keep their bytes in every form: the shown text is their hexadecimal digits
    return DecodeValue(layout, cursor, out, error);
}

RowsEventEnd RowsDecoder::DecodeRowsEvent(const RowsEventAt& at, const RowsContext& context, RowLists& out,
                                          ReaderHost& host) {
    Work& w = *m_work;
    ReadOnlyFile& f = at.file;
    const BinLogInfo* table = context.table;
    const std::atomic<int>& stop = context.stop;
    RowsEventEnd end;
    end.position = at.position;
    if (!f.IsOpen() || !table) return end;
    const std::string path = at.path.empty() ? f.Path().string() : at.path;
    const std::uint64_t fileSize = f.Size();
    const std::uint64_t target = at.position;
    const bool singleRow = at.singleRow;
    m_nRowsBytesRead = 0;
    auto exhaust = [&] {
        end.position = fileSize;
        end.bytesLeft = 0;
        end.moved = true;
        f.Seek(fileSize);
        return end;
    };

    auto fit = w.formats.find(path);
    if (fit == w.formats.end()) {
        FileFormat fmt = ReadFileFormat(f);
        fit = w.formats.emplace(path, fmt).first;
    }
    const FileFormat& fmt = fit->second;
    if (!fmt.valid) {
        host.Log(Format("The binary log %s is not read: %s", path.c_str(), fmt.error.c_str()));
        return exhaust();
    }

    // The event: the one starting at the position, else the one the position lies in (a row recorded inside it)
    auto& spans = w.spans[path];
    std::uint64_t start = 0, size = 0;
    bool found = false;
    // The end of the nearest known event before the position: the next event starts there
    std::uint64_t walkFrom = fmt.firstEvent;
    if (const auto* sp = Work::SpanBefore(spans, target)) {
        if (sp->first <= target && target < sp->second) start = sp->first, size = sp->second - sp->first, found = true;
        else walkFrom = std::max(walkFrom, sp->second);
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
    // Walk the file's events to the one that holds the position: from the nearest known one before it, else (not
    // found that way) from the file's first event
    auto walk = [&](std::uint64_t from) {
        for (std::uint64_t p = from; p + kHeaderLen <= fileSize && p <= target && !stop;) {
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
    };
    if (!found && walkFrom != fmt.firstEvent) walk(walkFrom);
    if (!found) walk(fmt.firstEvent);
    if (!found) {
        host.Log(Format("Binary log %s: no event lies at %llu", path.c_str(), static_cast<unsigned long long>(target)));
        return exhaust();
    }
    if (size > (1u << 30)) {  // more than the largest packet a server sends: damage, not an event to hold in memory
        host.Log(Format("Binary log %s: the event at %llu claims %llu bytes; it is not decoded", path.c_str(),
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(size)));
        return exhaust();
    }
    constexpr std::uint64_t kKeptEventBytes = 1u << 20;
    std::vector<std::uint8_t> large;
    std::vector<std::uint8_t>& ev = size <= kKeptEventBytes ? w.eventBytes : large;
    ev.resize(static_cast<std::size_t>(size));
    f.Seek(start);
    if (f.Read(ev.data(), ev.size()) != ev.size()) {
        return exhaust();
    }
    EventHeader h = ParseEventHeader(ev.data(), start);
    const std::string timeText = FormatUnixTime(h.timestamp);
    auto finish = [&] {
        w.inRowsLoop = false;
        w.rowColumnsReady = false;
        w.eventNames.clear();
        w.toTable.clear();
        w.keyAt.clear();
        end.position = start + size;
        end.bytesLeft = fileSize - end.position;
        end.moved = end.passed = true;
        m_nRowsBytesRead = static_cast<int>(size);
        f.Seek(end.position);
    };
    if (!IsRowsV2(h.type)) {
        host.Log(Format("Binary log %s: the event at %llu is a %s event, not a rows event", path.c_str(),
                           static_cast<unsigned long long>(start), EventTypeName(h.type).c_str()));
        finish();
        return end;
    }
    end.timeText = timeText;
    Work::KeepSpan(spans, start, start + size);
    m_byNextRowsType = h.type;
    m_nRowsEventSize = static_cast<int>(size);
    RowsEvent r;
    std::string err;
    const std::size_t evLen = static_cast<std::size_t>(size - fmt.ChecksumLen());
    if (!ParseRowsEventHeader(ev.data(), evLen, fmt.PostHeaderLen(h.type, 10), r, err)) {
        host.Log(Format("Binary log %s: the %s event at %llu is damaged (%s); it is not decoded", path.c_str(),
                           EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start), err.c_str()));
        finish();
        return end;
    }

    // The event's columns: what its own registration recorded (its Table_map's layout under the names of the
    // definition in force there), else the table's own when their count fits
    const BinLayout* layout = nullptr;
    if (w.layouts) {
        auto la = w.layouts->layoutAt.find(path);
        if (la != w.layouts->layoutAt.end()) {
            auto it = la->second.upper_bound(start);
            if (it != la->second.begin())
                layout = &w.layouts->layouts[static_cast<std::size_t>(std::prev(it)->second)];
        }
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
        host.Log(Format("Binary log %s: the %s event at %llu has %llu columns, the table %s.%s has %zu; it is not "
                           "decoded", path.c_str(), EventTypeName(h.type).c_str(),
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(r.columnCount),
                           table->m_strDatabase.c_str(), table->m_strTable.c_str(), cols.size()));
        finish();
        return end;
    }
    // Where the event's columns are not the table's (a shape before an ALTER TABLE), each table column takes the
    // event's column that is the same column: the table lists every column its shapes had
    std::vector<int>& toTable = w.toTable;
    toTable.clear();
    if (layout) {
        auto idOf = [](const BinColumnInfo* c) { return c->m_nColumnId; };
        auto nameOf = [](const BinColumnInfo* c) -> const std::string& { return c->m_strName; };
        std::vector<int> at(n);
        bool same = n == cols.size();
        for (std::size_t i = 0; i < n; ++i) {
            at[i] = FindSameColumn(cols, (*layout)[i].id, (*layout)[i].name, idOf, nameOf);
            // (a column renamed since keeps its place, but the row as logged names it otherwise)
            same = same && at[i] == static_cast<int>(i) && EqualsNoCase((*layout)[i].name, cols[i]->m_strName);
        }
        if (!same) {
            toTable.assign(cols.size(), -1);
            for (std::size_t i = 0; i < n; ++i) {
                if (at[i] < 0) continue;
                int& to = toTable[static_cast<std::size_t>(at[i])];
                if (to < 0) to = static_cast<int>(i);
            }
        }
    }
    w.eventNames = std::move(names);
    w.floatAt.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) w.floatAt[i] = layouts[i].type == kTypeFloat;
    if (context.shownTextsOnly)
        for (auto& l : layouts) l.sqlLiterals = false;
    for (const auto& l : layouts)
        if (l.type == 0 && FixedValueSize(l) < 0) {
            host.Log(Format("Binary log %s: the layout of the table %s.%s is not known (no Table_map event of it "
                               "was recorded); the event at %llu is not decoded", path.c_str(),
                               table->m_strDatabase.c_str(), table->m_strTable.c_str(),
                               static_cast<unsigned long long>(start)));
            finish();
            return end;
        }

    // The row images, one after the other up to the checksum, or up to the zeros a crash left in place of the
    // rest of the event (the scan said so): no row is made of them
    std::size_t zeroFrom = evLen;
    if (fmt.checksum && CutByZeros(ev.data(), ev.size(), zeroFrom)) zeroFrom = std::min(zeroFrom, evLen);
    else zeroFrom = evLen;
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
        // Every value is set below (decoded, NULL or absent): an array kept from an earlier row needs no reset
        values.resize(n);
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
            if (!FormatRowValue(static_cast<int>(i), layouts[i], c, values[i], why)) {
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
    std::vector<BinValue> first, second;
    auto reuse = [&w](std::vector<BinValue>& image) {
        if (image.capacity() == 0 && !w.spareImages.empty()) {
            image = std::move(w.spareImages.back());
            w.spareImages.pop_back();
        }
    };
    while (c.pos < zeroFrom && !stop) {
        std::size_t rowStart = c.pos;
        // The images move into the row; where it keeps no values, their arrays come back for the next one
        reuse(first);
        if (update) reuse(second);
        int nb1 = 0, nb2 = 0;
        if (!image(r.present, first, nb1) || (update && !image(r.presentAfter, second, nb2))) {
            host.Log(Format("Binary log %s: row %d of the %s event at %llu cannot be read (%s); the rest of the "
                               "event is passed over", path.c_str(), rowIndex + 1, EventTypeName(h.type).c_str(),
                               static_cast<unsigned long long>(start), err.c_str()));
            break;
        }
        // a row that reaches into the zeros is partly what the crash left: it is no row the server logged
        if (c.pos > zeroFrom) break;
        if (c.pos == rowStart) {
            // A row image of no columns takes no bytes: the walk would stand still and list it without end
            host.Log(Format("Binary log %s: the %s event at %llu names no columns; its rows are passed over",
                               path.c_str(), EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start)));
            break;
        }
        // The first row is recorded at its event, every later one at the first byte of its row image
        std::uint64_t rowPos = rowIndex == 0 ? start : start + rowStart;
        bool wanted = !singleRow || rowPos == target;
        if (wanted) {
            m_ullRowsEventPos = rowPos;
            m_nBinRowSkipLen = nb1;
            const std::size_t before = out.statements.size();
            // The images are the row's own from here on: they move into it.
            if (h.type == kWriteRows) {
                InsertRow(context, out, host, timeText, std::move(first));
            } else if (h.type == kDeleteRows) {
                DeleteRow(context, out, host, timeText, std::move(first));
            } else {
                UpdateRow(context, out, host, timeText, 2, std::move(first));
                UpdateRow(context, out, host, timeText, 1, std::move(second));
            }
            if (out.statements.size() > before && out.statements.back().full) {
                BinDecodedRow& d = *out.statements.back().full;
                d.m_ullEventPos = start;
                d.m_ullRowPos = rowPos;
                d.m_strFile = path;
            }
            decodedTarget = true;
            if (singleRow) break;
        }
        ++rowIndex;
    }
    if (singleRow && !decodedTarget)
        host.Log(Format("Binary log %s: no row of the %s event at %llu starts at %llu", path.c_str(),
                           EventTypeName(h.type).c_str(), static_cast<unsigned long long>(start),
                           static_cast<unsigned long long>(target)));
    finish();
    return end;
}

// ---- row handlers --------------------------------------------------------------------------------------------

namespace {

template <class T>
std::vector<T> InTableOrder(const std::vector<T>& row, const std::vector<int>& toTable, const T& missing) {
    std::vector<T> out;
    out.reserve(toTable.size());
    for (int i : toTable) out.push_back(i >= 0 && static_cast<std::size_t>(i) < row.size() ? row[static_cast<std::size_t>(i)] : missing);
    return out;
}

// A value as the listed and exported statement texts write it: an SQL literal, so that a text copied out of
// the list runs as the row it shows, whatever the logged value holds; binary values as hex literals.
std::string StatementLiteral(const BinValue& v) {
    return !v.m_bBinary || v.m_bNull ? v.m_strSql : HexLiteral(v.m_strBytes);
}

// The term that finds a FLOAT value in a WHERE clause: " BETWEEN lo AND hi", the bounds halfway to the
// neighbouring single-precision values, so that the stored value is the only one inside on every server (MySQL
// 5.x has no CAST(... AS FLOAT), and a literal is a double, which no FLOAT value equals but those exactly
// representable); " = text" for a text that is no number.
std::string FloatRange(const std::string& text) {
    float f = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, f);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(f)) return " = " + text;
    const float below = std::nextafter(f, -std::numeric_limits<float>::infinity());
    const float above = std::nextafter(f, std::numeric_limits<float>::infinity());
    // (the halfway values are exact in double precision)
    const double lo = std::isfinite(below) ? (static_cast<double>(below) + f) / 2 : f;
    const double hi = std::isfinite(above) ? (static_cast<double>(above) + f) / 2 : f;
    char buf[64];
    std::string out = " BETWEEN ";
    out.append(buf, std::to_chars(buf, buf + sizeof buf, lo).ptr);
    out += " AND ";
    out.append(buf, std::to_chars(buf, buf + sizeof buf, hi).ptr);
    return out;
}

std::uint8_t StatementState(const BinValue& v) {
    return !v.m_bPresent ? RowsDecoder::kStmtAbsent : v.m_bNull ? RowsDecoder::kStmtNull : RowsDecoder::kStmtValue;
}

// The row's shown texts into `to`: moved out of the values where nothing reads them after (the update's changed
// columns are found by comparing texts, for its statement text alone), else copied.
void TakeShownTexts(const RowsContext& context, std::vector<BinValue>& row, std::vector<std::string>& to) {
    to.reserve(to.size() + row.size());
    if (context.shownTextsOnly && !context.statementTexts)
        for (auto& v : row) to.push_back(std::move(v.m_strText));
    else
        for (const auto& v : row) to.push_back(v.m_strText);
}

}  // namespace

// Common start of a handler call; false when the window's current table is another one.
bool RowsDecoder::StartRow(const RowsContext& context, RowLists& out, ReaderHost& host) {
    m_arrBinRowBefore.clear();
    m_arrBinRowValues.clear();
    Work& w = *m_work;
    // The table and the column info are the same for every row of an event: they are looked at for its first
    // row only (the info is ready only once the table was found to be the window's).
    if (w.inRowsLoop && w.rowColumnsReady) return true;
    const BinLogInfo* t = context.table;
    if (!t || !EqualsNoCase(context.currentDatabase, t->m_strDatabase) ||
        !EqualsNoCase(context.currentTable, t->m_strTable))
        return false;
    host.RowColumnsBegin();
    const std::vector<std::string>& names = w.eventNames;
    if (!names.empty()) {
        out.columnNames = names;
    } else {
        out.columnNames.clear();
        for (const auto* c : t->m_arrColumns) out.columnNames.push_back(c->m_strName);
    }
    w.keyAt = EventKeyColumns(*t, w.toTable, out.columnNames.size());
    w.rowColumnsReady = w.inRowsLoop;
    return true;
}

std::vector<int> RowsDecoder::EventKeyColumns(const BinLogInfo& table, const std::vector<int>& toTable,
                                              std::size_t eventColumns) {
    std::vector<int> at;
    if (!table.m_bHasPrimaryKey || table.m_arrUniqueKeys.empty()) return at;
    for (int p : table.m_arrUniqueKeys.front()) {
        int e = p;
        if (!toTable.empty())
            e = p >= 0 && static_cast<std::size_t>(p) < toTable.size() ? toTable[static_cast<std::size_t>(p)] : -1;
        // a key column the event's shape does not hold: its rows are told apart by all their values
        if (e < 0 || static_cast<std::size_t>(e) >= eventColumns) return {};
        at.push_back(e);
    }
    return at;
}

// End of a handler call: the row's decoded statement, with its shown texts, its full values and its statement text
// (empty where none is wanted). The images move into it.
void RowsDecoder::FinishRow(const RowsContext& context, RowLists& out, const std::string& kind,
                            const std::string& timeText, std::vector<BinValue>&& values,
                            std::vector<BinValue>* before) {
    Work& w = *m_work;
    // A statement handed back holds the storage of an earlier row: its texts and arrays are filled again
    if (w.spareStatements.empty()) {
        out.statements.emplace_back();
    } else {
        out.statements.push_back(std::move(w.spareStatements.back()));
        w.spareStatements.pop_back();
    }
    DecodedStatement& s = out.statements.back();
    s.kind = kind;
    s.text.clear();
    s.previousText.clear();
    s.time.clear();
    s.rowCount = 1;
    s.full.reset();
    auto leavesOut = [](const std::vector<BinValue>& image) {
        return std::any_of(image.begin(), image.end(), [](const BinValue& v) { return !v.m_bPresent; });
    };
    s.partial = leavesOut(values) || (before && leavesOut(*before));
    // The statement text names the event's own columns; the row's cells follow the table's
    if (context.statementTexts) {
        s.text = BuildStatementText(kind, context.currentTable, out.columnNames, context.stop);
        // the statement values hold the update's row before it: its PREVIOUS VALUE text
        if (before && context.previousTexts)
            s.previousText = BuildStatementText("insert", context.currentTable, out.columnNames, context.stop);
    }
    if (w.toTable.empty()) {
        // The row's texts change places with the arrays of the statement's earlier row, which the next row's
        // texts then fill
        s.values.swap(m_arrBinRowValues);
        s.before.swap(m_arrBinRowBefore);
    } else {
        s.values = InTableOrder(m_arrBinRowValues, w.toTable, std::string());
        s.before = InTableOrder(m_arrBinRowBefore, w.toTable, std::string());
    }
    m_arrBinRowValues.clear();
    m_arrBinRowBefore.clear();
    if (context.shownTextsOnly) {
        // Nothing reads the full values or the row's time: the image arrays serve the next rows
        GiveBackImage(values);
        if (before) GiveBackImage(*before);
    } else {
        BinDecodedRow& d = s.full.emplace();
        d.m_strKind = kind;
        if (w.toTable.empty()) {
            d.m_arrValues = std::move(values);
            if (before) d.m_arrBefore = std::move(*before);
        } else {
            // A column the event's shape did not have (added after it, or dropped before it) holds NULL in
            // its row, not the default a save would give a column the row image leaves out; it is no mark of a
            // partial image either
            static const BinValue notInShape = [] {
                BinValue v;
                v.m_bNull = true;
                v.m_strText = v.m_strSql = "NULL";
                v.m_bOutsideShape = true;
                return v;
            }();
            d.m_arrValues = InTableOrder(values, w.toTable, notInShape);
            if (before) d.m_arrBefore = InTableOrder(*before, w.toTable, notInShape);
            d.m_arrEventNames = w.eventNames;
            d.m_arrEventValues = std::move(values);
            if (before) d.m_arrEventBefore = std::move(*before);
        }
        s.time = timeText;
    }
    s.position = m_ullRowsEventPos;
    s.size = m_nRowsEventSize;
    m_arrBinStmtValues.clear();
    m_arrBinStmtStates.clear();
}

void RowsDecoder::GiveBackStatements(std::vector<DecodedStatement>& statements) {
    // As many as a rows event of ordinary rows holds; a kept statement holds no large text nor the arrays of a
    // very wide row, so that what the spares keep stays small whatever rows came before
    constexpr std::size_t kSpares = 1024;
    constexpr std::size_t kLargestText = 1024;
    constexpr std::size_t kMostValues = 256;
    std::vector<DecodedStatement>& spares = m_work->spareStatements;
    for (DecodedStatement& s : statements) {
        if (spares.size() >= kSpares) break;
        for (std::string* text : {&s.text, &s.previousText})
            if (text->capacity() > kLargestText) std::string().swap(*text);
        for (std::vector<std::string>* image : {&s.values, &s.before}) {
            image->clear();
            if (image->capacity() > kMostValues) std::vector<std::string>().swap(*image);
        }
        s.full.reset();
        spares.push_back(std::move(s));
    }
    statements.clear();
}

void RowsDecoder::TakeStatementValues(const std::vector<BinValue>& row) {
    for (const auto& v : row) {
        m_arrBinStmtValues.push_back(StatementLiteral(v));
        m_arrBinStmtStates.push_back(StatementState(v));
    }
}

void RowsDecoder::GiveBackImage(std::vector<BinValue>& image) {
    // Two are all a row needs (an update's two images); one more covers the update's before image in between
    constexpr std::size_t kSpares = 3;
    std::vector<std::vector<BinValue>>& spares = m_work->spareImages;
    if (image.capacity() == 0 || spares.size() >= kSpares) return;
    spares.push_back(std::move(image));
    image.clear();
}

void RowsDecoder::InsertRow(const RowsContext& context, RowLists& out, ReaderHost& host,
                            const std::string& timeText, std::vector<BinValue> row) {
    if (!StartRow(context, out, host)) return;
    if (context.statementTexts) TakeStatementValues(row);
    TakeShownTexts(context, row, m_arrBinRowValues);
    FinishRow(context, out, "insert", timeText, std::move(row), nullptr);
}

void RowsDecoder::DeleteRow(const RowsContext& context, RowLists& out, ReaderHost& host,
                            const std::string& timeText, std::vector<BinValue> row) {
    if (!StartRow(context, out, host)) return;
    if (context.statementTexts) TakeStatementValues(row);
    TakeShownTexts(context, row, m_arrBinRowValues);
    FinishRow(context, out, "delete", timeText, std::move(row), nullptr);
}

void RowsDecoder::UpdateRow(const RowsContext& context, RowLists& out, ReaderHost& host,
                            const std::string& timeText, int pass, std::vector<BinValue> img) {
    std::vector<BinValue>& beforeImage = m_work->updateBefore;
    if (!StartRow(context, out, host)) return;
    const bool texts = context.statementTexts;
    if (pass == 2) {
        m_arrBinStmtValues.clear();
        m_arrBinStmtStates.clear();
        m_arrBinUpdBefore.clear();
        if (texts) TakeStatementValues(img);
        TakeShownTexts(context, img, m_arrBinUpdBefore);
        beforeImage = std::move(img);
        return;
    }
    for (std::size_t i = 0; i < img.size() && texts; ++i) {
        const BinValue& v = img[i];
        if (!v.m_bPresent) continue;
        bool changed = i >= beforeImage.size() || !beforeImage[i].m_bPresent || !SameValue(beforeImage[i], v);
        if (changed && i < out.columnNames.size()) {
            m_arrBinSetValues.push_back(StatementLiteral(v));
            m_arrBinSetColumns.push_back(out.columnNames[i]);
        }
    }
    TakeShownTexts(context, img, m_arrBinRowValues);
    m_arrBinRowBefore = std::move(m_arrBinUpdBefore);
    FinishRow(context, out, "update", timeText, std::move(img), &beforeImage);
    m_arrBinSetValues.clear();
    m_arrBinSetColumns.clear();
    m_arrBinUpdBefore.clear();
    beforeImage.clear();
}

std::string RowsDecoder::BuildStatementText(const std::string& kind, const std::string& t,
                                            const std::vector<std::string>& columnNames,
                                            const std::atomic<int>& stop) const {
    // Appended piece by piece: a row's text is built for every listed row, without a temporary per piece
    std::string s;
    auto name = [&s](const std::string& n) { AppendBackticked(s, n); };
    // The row the statement changes: by its primary key where the table has one (every key column), else by
    // every value of the row as it was, and then only one row of those that share them all
    const std::vector<int>& key = m_work->keyAt;
    auto keyClause = [&] {
        std::size_t terms = 0;
        auto term = [&](std::size_t i) {
            if (i >= columnNames.size() || i >= m_arrBinStmtValues.size()) return;
            const std::uint8_t state = i < m_arrBinStmtStates.size() ? m_arrBinStmtStates[i] : kStmtValue;
            if (state == kStmtAbsent) return;
            s += terms++ ? " and " : " where ";
            name(columnNames[i]);
            if (state == kStmtNull) {
                s += " IS NULL";
            } else if (i < m_work->floatAt.size() && m_work->floatAt[i]) {
                s += FloatRange(m_arrBinStmtValues[i]);
            } else {
                s += " = ";
                s += m_arrBinStmtValues[i];
            }
        };
        bool keyHeld = !key.empty();
        for (int i : key) {
            const std::size_t k = static_cast<std::size_t>(i);
            keyHeld = keyHeld && k < m_arrBinStmtValues.size() &&
                      (k >= m_arrBinStmtStates.size() || m_arrBinStmtStates[k] != kStmtAbsent);
        }
        if (keyHeld) {
            for (int i : key) term(static_cast<std::size_t>(i));
        } else {
            for (std::size_t i = 0; i < columnNames.size() && !stop; ++i) term(i);
            s += " LIMIT 1";
        }
        s += " ; ";
    };
    // A column the row image leaves out (a partial image) is not named: the server gives it its default
    auto present = [&](std::size_t i) {
        return i < m_arrBinStmtValues.size() && (i >= m_arrBinStmtStates.size() || m_arrBinStmtStates[i] != kStmtAbsent);
    };
    if (kind == "insert") {
        s = "insert into ";
        name(t);
        s += "( ";
        std::size_t named = 0;
        for (std::size_t i = 0; i < columnNames.size() && !stop; ++i) {
            if (!present(i)) continue;
            if (named++) s += " , ";
            name(columnNames[i]);
        }
        s += " ) ";
        s += " values ";
        s += " ( ";
        named = 0;
        for (std::size_t i = 0; i < m_arrBinStmtValues.size() && i < columnNames.size() && !stop; ++i) {
            if (!present(i)) continue;
            if (named++) s += " , ";
            s += m_arrBinStmtValues[i];
        }
        s += " ) ";
    } else if (kind == "delete") {
        s = "delete from ";
        name(t);
        keyClause();
    } else if (kind == "update" && m_arrBinSetColumns.empty()) {
        // An UPDATE with nothing to SET is no statement: the row's image after it holds no value of its own
        s = kUnchangedUpdateText;
    } else if (kind == "update") {
        s = "update ";
        name(t);
        s += " set ";
        for (std::size_t k = 0; k < m_arrBinSetColumns.size() && k < m_arrBinSetValues.size() && !stop; ++k) {
            if (k) s += " , ";
            name(m_arrBinSetColumns[k]);
            s += " = ";
            s += m_arrBinSetValues[k];
        }
        keyClause();
    }
    return s;
}

}  // namespace velquor::binlog
