#include "binlog/BinlogShapes.h"

#include <algorithm>

#include "platform/Text.h"

namespace velquor {
using namespace binlog;

std::vector<tempBinColumnInfo> TableMapColumns(const TableMap& m) {
    std::size_t n = m.types.size();
    std::vector<tempBinColumnInfo> cols(n);
    for (std::size_t i = 0; i < n; ++i) {
        tempBinColumnInfo& c = cols[i];
        std::uint8_t rt;
        std::uint16_t rm;
        RealType(m.types[i], m.meta[i], rt, rm);
        c.m_strName = i < m.columnNames.size() ? m.columnNames[i] : "@" + std::to_string(i + 1);
        c.m_strType = TypeNameOf(rt, rm);
        c.m_byType = rt;
        c.m_strNull = m.nullable[i] ? "NULL" : "NOT NULL";
        switch (rt) {
        case kTypeVarchar: case kTypeVarString: case kTypeString: c.m_nLength = rm; break;
        case kTypeNewDecimal: c.m_nLength = rm >> 8, c.m_nScale = rm & 0xFF; break;
        case kTypeBit: c.m_nLength = static_cast<std::uint16_t>((rm >> 8) * 8 + (rm & 0xFF)); break;
        case kTypeTime2: case kTypeDateTime2: case kTypeTimestamp2: c.m_nLength = rm; break;
        default: break;
        }
        if (i < m.isUnsigned.size() && m.isUnsigned[i] == 1) c.m_strAttr = "unsigned";
        if (i < m.enumSetValues.size()) c.m_arrValues = m.enumSetValues[i];
        c.m_nColumnIndex = static_cast<int>(i);
        c.m_byBinlogType = rt;
        c.m_nBinlogMeta = rm;
        if (i < m.collations.size() && m.collations[i]) c.m_strCharset = CharsetOfCollation(m.collations[i]);
    }
    return cols;
}

bool SameRowLayout(const std::vector<tempBinColumnInfo>& columns, const TableMap& m) {
    if (columns.size() != m.types.size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::uint8_t rt;
        std::uint16_t rm;
        RealType(m.types[i], m.meta[i], rt, rm);
        if (columns[i].m_byBinlogType != rt || columns[i].m_nBinlogMeta != rm) return false;
    }
    return true;
}

tempBinColumnInfo WithEventLayout(const tempBinColumnInfo& def, const tempBinColumnInfo& fromMap, int index) {
    tempBinColumnInfo c = def;
    c.m_nColumnIndex = index;
    c.m_byBinlogType = fromMap.m_byBinlogType;
    c.m_nBinlogMeta = fromMap.m_nBinlogMeta;
    if (c.m_strCharset.empty()) c.m_strCharset = fromMap.m_strCharset;
    if (c.m_strCharset.empty() && c.m_byCharset) c.m_strCharset = CharsetOfCollation(c.m_byCharset);
    if (c.m_strAttr.empty()) c.m_strAttr = fromMap.m_strAttr;
    if (c.m_arrValues.empty()) c.m_arrValues = fromMap.m_arrValues;
    return c;
}

namespace {

// A column of the shape the walk stands at.
struct WalkColumn {
    std::string name;
    int lastIndex = -1;    // the same column in the last shape; -1 for one that a later ALTER dropped
    bool sameDef = false;  // defined as in the last shape (no MODIFY or CHANGE of it since)
    bool typeKnown = false;
    std::uint8_t type = 0;
    std::uint16_t meta = 0;
    bool placed = true;  // false: where it stood is to be read off the Table_map of the shape's rows events
    int id = -1;         // the column's identity (that of the last shape's column; a new one for one dropped)
    // The definition a MODIFY or CHANGE undone last gave it (what it was in the shape after that change), and
    // the shape that change began
    const tempBinColumnInfo* later = nullptr;
    const BinFolderShape* laterShape = nullptr;
};

int Find(const std::vector<WalkColumn>& s, const std::string& name) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (EqualsNoCase(s[i].name, name)) return static_cast<int>(i);
    return -1;
}

bool Fits(const WalkColumn& c, const tempBinColumnInfo& m) {
    return !c.typeKnown || (c.type == m.m_byBinlogType && c.meta == m.m_nBinlogMeta);
}

// Turns the shape after a change into the shape before it; "" or why it cannot. A column it puts back takes the
// identity `nextId` gives.
std::string Undo(std::vector<WalkColumn>& s, const BinFolderShape& shape, const AlterChange& c, int& nextId) {
    switch (c.kind) {
    case AlterChange::AddColumn: {
        int i = Find(s, c.column.m_strName);
        if (i < 0) return Format("it adds the column `%s`, which the shape after it does not hold", c.column.m_strName.c_str());
        s.erase(s.begin() + i);
        return {};
    }
    case AlterChange::DropColumn:
        if (Find(s, c.name) >= 0) return {};  // DROP COLUMN IF EXISTS of one that was not there
        s.push_back({c.name, -1, false, false, 0, 0, false, nextId++});
        return {};
    case AlterChange::ModifyColumn: case AlterChange::ChangeColumn: {
        const std::string& now = c.kind == AlterChange::ModifyColumn ? c.name : c.column.m_strName;
        int i = Find(s, now);
        if (i < 0) return Format("it changes the column `%s`, which the shape after it does not hold", now.c_str());
        WalkColumn& w = s[static_cast<std::size_t>(i)];
        w.name = c.name;
        w.later = &c.column;
        w.laterShape = &shape;
        // the type before it is the Table_map's; a column it moved is put back where the types show
        w.sameDef = w.typeKnown = false;
        if (c.first || !c.after.empty()) w.placed = false;
        return {};
    }
    case AlterChange::RenameColumn: {
        int i = Find(s, c.newName);
        if (i < 0) return Format("it renames a column to `%s`, which the shape after it does not hold", c.newName.c_str());
        s[static_cast<std::size_t>(i)].name = c.name;
        return {};
    }
    case AlterChange::RenameTable: return "it renames the table, so the definition of the name is another table's";
    case AlterChange::Unknown: return "it changes the columns in a way the reader does not follow";
    default: return {};  // keys, options: the columns stay
    }
}

// The character set a definition's column is of ("" when it does not say).
std::string CharsetOf(const tempBinColumnInfo* c) {
    if (!c) return {};
    if (!c->m_strCharset.empty()) return c->m_strCharset;
    return c->m_byCharset ? CharsetOfCollation(c->m_byCharset) : std::string();
}

bool IsTextType(const std::string& type) {
    static const char* names[] = {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"};
    for (const char* n : names)
        if (EqualsNoCase(type, n)) return true;
    return false;
}

// The definition of the column named `name` in shape `shape` that a logged change gave it (ADD, MODIFY or
// CHANGE, followed back through the renames since), or null when the logs hold none: the table's CREATE TABLE
// is not in them, only its definition of the end (the .frm).
const tempBinColumnInfo* DefinedAt(const std::vector<BinFolderShape>& shapes, std::size_t shape, std::string name) {
    for (std::size_t j = shape; j >= 1; --j)
        for (auto c = shapes[j].changes.rbegin(); c != shapes[j].changes.rend(); ++c) {
            switch (c->kind) {
            case AlterChange::RenameColumn:
                if (EqualsNoCase(c->newName, name)) name = c->name;
                break;
            case AlterChange::AddColumn: case AlterChange::ChangeColumn:
                if (EqualsNoCase(c->column.m_strName, name)) return &c->column;
                if (c->kind == AlterChange::ChangeColumn && EqualsNoCase(c->name, name)) return nullptr;
                break;
            case AlterChange::ModifyColumn:
                if (EqualsNoCase(c->name, name)) return &c->column;
                break;
            case AlterChange::DropColumn:
                if (EqualsNoCase(c->name, name)) return nullptr;
                break;
            case AlterChange::RenameTable: case AlterChange::Unknown: return nullptr;
            default: break;
            }
        }
    return nullptr;
}

// A column a MODIFY or CHANGE made what it is, with no logged definition of what it was before: its Table_map
// (`c`) gives the type alone. A BLOB of the Table_map that the column's later definition holds as text of its
// table's character set (the change named none) is read as text in that set; ENUM and SET values stay their
// numbers, which no later definition's members may name. Each is said once per column.
void Untold(tempBinColumnInfo& c, const WalkColumn& w, const tempBinColumnInfo* lastDef, BinShapeNaming& out) {
    const tempBinColumnInfo* later = w.later ? w.later : lastDef;
    if (!later || !w.laterShape) return;
    const BinFolderShape& next = *w.laterShape;
    auto say = [&](const std::string& what) {
        const std::string line =
            Format("no logged definition gives the column `%s` as it was before the ALTER TABLE at %llu of %s: %s",
                   w.name.c_str(), static_cast<unsigned long long>(next.position), next.file.c_str(), what.c_str());
        if (std::find(out.notes.begin(), out.notes.end(), line) == out.notes.end()) out.notes.push_back(line);
    };
    using namespace binlog;
    const std::uint8_t t = c.m_byBinlogType;
    if (t == kTypeEnum || t == kTypeSet) {
        say(Format("its %s values written before it are shown as their numbers, and a save into a server holds them "
                   "as NULL (the members it had then are not known)", t == kTypeEnum ? "ENUM" : "SET"));
        return;
    }
    const bool blob = t == kTypeBlob || t == kTypeTinyBlob || t == kTypeMediumBlob || t == kTypeLongBlob;
    if (!blob || !IsTextType(later->m_strType)) return;
    // a change that named its character set may have converted the column's text: its bytes are kept
    const bool namedSet = w.later && !w.later->m_strCharset.empty();
    const std::string charset = namedSet ? std::string() : CharsetOf(lastDef);
    if (charset.empty() || charset == "binary") {
        say("its values written before it are shown as their bytes (its character set then is not known)");
        return;
    }
    static const char* texts[] = {"tinytext", "text", "mediumtext", "longtext"};
    const std::uint16_t size = t == kTypeTinyBlob ? 1 : t == kTypeMediumBlob ? 3 : t == kTypeLongBlob ? 4 : c.m_nBinlogMeta;
    c.m_strType = size >= 1 && size <= 4 ? texts[size - 1] : "longtext";
    c.m_strCharset = charset;
    say("its values written before it are read as text in " + charset + ", the character set of its table's "
        "definition");
}

// Puts the columns whose place is open where the rows events' types show it and takes the events' types; "" or
// why the columns cannot be laid on the events' for sure.
std::string LayOn(std::vector<WalkColumn>& s, const std::vector<tempBinColumnInfo>& map) {
    std::vector<WalkColumn> placed, open;
    for (auto& c : s) (c.placed ? placed : open).push_back(c);
    if (placed.size() + open.size() != map.size())
        return Format("its rows events have %zu columns where the undone shape has %zu", map.size(),
                      placed.size() + open.size());
    auto fitsWithout = [&](std::size_t gap) {  // gap == map.size(): every event column is a placed one's
        for (std::size_t i = 0, j = 0; i < map.size(); ++i) {
            if (i == gap) continue;
            if (!Fits(placed[j++], map[i])) return false;
        }
        return true;
    };
    if (open.empty()) {
        if (!fitsWithout(map.size())) return "the types of its rows events' columns are not those of the undone shape";
    } else if (open.size() == 1) {
        std::vector<std::size_t> at;
        for (std::size_t p = 0; p < map.size(); ++p)
            if (fitsWithout(p)) at.push_back(p);
        if (at.size() != 1)
            return at.empty() ? Format("no place of its rows events' columns fits the column `%s`", open[0].name.c_str())
                              : Format("the column `%s` fits %zu places of its rows events' columns", open[0].name.c_str(),
                                       at.size());
        open[0].placed = true;
        placed.insert(placed.begin() + static_cast<std::ptrdiff_t>(at[0]), open[0]);
    } else {
        std::string names;
        for (const auto& c : open) names += (names.empty() ? "`" : ", `") + c.name + "`";
        return "the places of the columns " + names + " cannot be told apart by the types of its rows events";
    }
    s = std::move(placed);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i].typeKnown = true;
        s[i].type = map[i].m_byBinlogType;
        s[i].meta = map[i].m_nBinlogMeta;
    }
    return {};
}

BinShapeColumns Build(const std::vector<WalkColumn>& s, const BinTableDef& last,
                      const std::vector<BinFolderShape>& shapes, std::size_t shape, BinShapeNaming& out) {
    const std::vector<tempBinColumnInfo>& map = shapes[shape].mapColumns;
    BinShapeColumns b;
    for (std::size_t i = 0; i < s.size() && i < map.size(); ++i) {
        const WalkColumn& w = s[i];
        const tempBinColumnInfo* lastDef =
            w.lastIndex >= 0 ? &last.columns[static_cast<std::size_t>(w.lastIndex)] : nullptr;
        tempBinColumnInfo c = map[i];
        if (w.sameDef && lastDef) {
            c = WithEventLayout(*lastDef, map[i], static_cast<int>(i));
        } else if (const tempBinColumnInfo* def = DefinedAt(shapes, shape, w.name)) {
            // the logged ALTER that gave the column the definition in force when these rows were written
            c = WithEventLayout(*def, map[i], static_cast<int>(i));
            if (c.m_strCharset.empty() && IsTextType(c.m_strType)) c.m_strCharset = CharsetOf(lastDef);
        } else {
            Untold(c, w, lastDef, out);
        }
        c.m_strName = w.name;
        c.m_nColumnId = w.id;
        b.columns.push_back(std::move(c));
    }
    // the keys of the last shape whose columns the shape holds
    for (std::size_t k = 0; k < last.uniqueKeys.size(); ++k) {
        std::vector<int> parts;
        for (int p : last.uniqueKeys[k])
            for (std::size_t i = 0; i < s.size(); ++i)
                if (s[i].lastIndex == p) parts.push_back(static_cast<int>(i));
        if (parts.size() != last.uniqueKeys[k].size()) continue;
        if (k == 0 && last.hasPrimaryKey) b.hasPrimaryKey = true;
        b.uniqueKeys.push_back(std::move(parts));
    }
    return b;
}

}  // namespace

BinShapeNaming NameFolderShapes(const BinTableDef& last, const std::vector<BinFolderShape>& shapes) {
    BinShapeNaming out;
    out.shapes.resize(shapes.size());
    if (shapes.empty()) return out;
    std::vector<WalkColumn> s;
    for (std::size_t i = 0; i < last.columns.size(); ++i)
        s.push_back(
            {last.columns[i].m_strName, static_cast<int>(i), true, false, 0, 0, true, last.columns[i].m_nColumnId});
    int nextId = last.nextColumnId;
    std::size_t k = shapes.size() - 1;
    std::string why;
    if (!shapes[k].mapColumns.empty()) {
        why = LayOn(s, shapes[k].mapColumns);
        if (!why.empty()) why = "its rows events after its last change do not fit the data folder's definition: " + why;
    }
    if (why.empty()) {
        if (!shapes[k].mapColumns.empty()) out.shapes[k] = Build(s, last, shapes, k, out);
        for (; k > 0; --k) {
            const BinFolderShape& sh = shapes[k];
            if (sh.changes.empty())
                why = "its rows events lay the columns out otherwise than those before, without an ALTER TABLE "
                      "between them that the reader follows";
            for (auto c = sh.changes.rbegin(); why.empty() && c != sh.changes.rend(); ++c) why = Undo(s, sh, *c, nextId);
            const auto& before = shapes[k - 1].mapColumns;
            // a shape without rows events needs no names: what it leaves open is placed by an earlier one's
            if (why.empty() && !before.empty()) why = LayOn(s, before);
            if (!why.empty()) {
                why = Format("%s at %llu of %s cannot be undone: %s",
                             sh.changes.empty() ? "the change of layout of the rows event" : "the ALTER TABLE",
                             static_cast<unsigned long long>(sh.position), sh.file.c_str(), why.c_str());
                break;
            }
            if (!before.empty()) out.shapes[k - 1] = Build(s, last, shapes, k - 1, out);
        }
    } else {
        k = shapes.size();
    }
    if (why.empty()) return out;
    out.certainFrom = k;
    out.why = why;
    for (std::size_t i = 0; i < k; ++i) {
        out.shapes[i] = BinShapeColumns();
        out.shapes[i].columns = shapes[i].mapColumns;
    }
    return out;
}

BinColumnUnion EveryColumn(const std::vector<tempBinColumnInfo>& last,
                           const std::vector<std::vector<tempBinColumnInfo>>& earlier) {
    BinColumnUnion u;
    u.columns = last;
    for (std::size_t i = 0; i < last.size(); ++i) {
        u.columns[i].m_bFormer = false;
        u.lastAt.push_back(static_cast<int>(i));
    }
    auto idOf = [](const tempBinColumnInfo& c) { return c.m_nColumnId; };
    auto nameOf = [](const tempBinColumnInfo& c) -> const std::string& { return c.m_strName; };
    // A column of the last shape that an earlier shape lacks holds NULL in that shape's rows
    for (std::size_t i = 0; i < last.size(); ++i)
        for (const auto& shape : earlier)
            if (FindSameColumn(shape, last[i].m_nColumnId, last[i].m_strName, idOf, nameOf) < 0)
                u.columns[i].m_strNull = "NULL";
    auto taken = [&](const std::string& name) {
        return FindSameColumn(u.columns, -1, name, [](const tempBinColumnInfo&) { return -1; }, nameOf) >= 0;
    };
    for (auto shape = earlier.rbegin(); shape != earlier.rend(); ++shape) {
        int previous = -1;  // where the shape's column before stands
        for (const tempBinColumnInfo& c : *shape) {
            int at = FindSameColumn(u.columns, c.m_nColumnId, c.m_strName, idOf, nameOf);
            if (at < 0) {
                tempBinColumnInfo former = c;
                for (int k = 2; taken(former.m_strName); ++k) former.m_strName = c.m_strName + "_" + std::to_string(k);
                former.m_bFormer = true;
                former.m_strNull = "NULL";
                former.m_bAutoIncrement = 0;
                at = previous + 1;
                u.columns.insert(u.columns.begin() + at, std::move(former));
                for (int& l : u.lastAt)
                    if (l >= at) ++l;
            } else if ((c.m_byBinlogType == binlog::kTypeEnum || c.m_byBinlogType == binlog::kTypeSet) &&
                       c.m_arrValues.empty() && !u.columns[static_cast<std::size_t>(at)].m_arrValues.empty()) {
                // values of members no definition of their time gives: the saved table holds them as NULL, never
                // as a member of the later definition their number would name
                u.columns[static_cast<std::size_t>(at)].m_strNull = "NULL";
            }
            previous = at;
        }
    }
    for (std::size_t i = 0; i < u.columns.size(); ++i) u.columns[i].m_nColumnIndex = static_cast<int>(i);
    return u;
}

}  // namespace velquor
