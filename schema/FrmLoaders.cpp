// The three .frm loaders: the redo side fills a TableInfo, the binary-log side a list of column records, the
// general-log side a set of parallel text arrays. All read the file the same way (FrmFile.cpp).
#include <algorithm>
#include <optional>
#include <system_error>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/MySqlFileName.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace fs = std::filesystem;

namespace {

// How deep the redo side's name search may nest its loads (each one searches onwards from the cursor).
constexpr int kMaxFrmLoadDepth = 16;

// The error_code overload does not throw, so a path that cannot be examined counts as no directory
// and the caller goes on to its fallback.
bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// "2_shop" -> "shop": the number that the save puts before a database name it already used.
std::string WithoutCopyNumber(const std::string& r) {
    // An underscore at position 0 would leave an empty head, so it is excluded. For "2_shop" u is
    // 1, the head is "2", and what follows the underscore, "shop", is returned.
    std::size_t u = r.find('_');
    if (u != std::string::npos && u > 0) {
        std::string head = r.substr(0, u);
        // The head is compared as text, so just the plain forms "0" to "10" count as copy numbers:
        // "02_shop" and "my_shop" come back unchanged. One number at most is taken off, so
        // "1_2_shop" gives "2_shop".
        for (int n = 0; n <= 10; ++n)
            if (head == std::to_string(n)) return r.substr(u + 1);
    }
    return r;
}

// For a lower-cased name such as "old_recovered_1_shop": what follows the token "recovered", without a copy
// number. The tokens are the parts that an underscore ends, read from the left up to the first empty one.
std::optional<std::string> AfterRecoveredToken(const std::string& lower) {
    // With "old_recovered_1_shop" the first token is "old" (0 to 2), start moves to 4, the next
    // underscore is at 13 and the token is "recovered". The rest, "1_shop", then loses its number
    // and gives "shop".
    std::size_t start = 0;
    while (true) {
        std::size_t u = lower.find('_', start);
        // A last part without an underscore after it is not a token, so "old_recovered" gives no
        // result. A doubled or leading underscore makes an empty token and ends the search too.
        if (u == std::string::npos || u == start) return std::nullopt;
        if (lower.compare(start, u - start, "recovered") == 0) return WithoutCopyNumber(lower.substr(u + 1));
        start = u + 1;
    }
}

void ColumnFromField(ColumnInfo& c, const FrmFieldInfo& f) {
    c.m_strName = f.m_strName;
    c.m_arrValues = f.m_arrValues;
    c.m_strType = f.m_strType;
    c.m_strNull = f.m_strNull;
    c.m_strAttr = f.m_strAttr;
    c.m_byType = f.m_byType;
    // The target holds 8 bits, so longer lengths are capped: a plain cast would turn 300 into 44.
    // The comment text itself is copied whole below.
    c.m_byCommentLength = static_cast<std::uint8_t>(std::min<unsigned>(f.m_nCommentLength, 255));
    c.m_nLength = f.m_nLength;
    c.m_nScale = f.m_nScale;
    c.m_bAutoIncrement = f.m_bAutoIncrement;
    c.m_byCharset = f.m_byCharset;
    c.m_strComment = f.m_strComment;
    c.m_byPackFlagHigh = f.m_byPackHigh;
    c.m_strDefault = f.m_strDefault;
    c.m_byDefaultKind = f.m_byDefaultKind;
    c.m_bOnUpdateCurrentTimestamp = f.m_bOnUpdateCurrentTimestamp;
    c.m_nCollation = f.m_nCollation;
    c.m_byGenerated = f.m_byGenerated;
}


}  // namespace

// False means only that the file did not open, and then d is untouched. A view, a foreign file or
// a damaged one still returns true, so a caller that cares must look at d.m_status.
bool EngineSchemaPart::ReadFrmDefinition(const fs::path& path, FrmDefinition& d) {
    CRecoveryEngine& self = SelfOf(this);
    ReadOnlyFile& file = self.m_fileFrm;
    // The engine has one handle for .frm files, shared by the three loaders; whatever it still
    // holds is released before the next open.
    file.Close();
    if (!file.Open(path)) return false;
    d = FrmDefinition();
    // The size is checked before the buffer is allocated, because the whole file is read into
    // memory at once.
    if (file.Size() > kMaxFrmFileSize) {
        d.m_status = FrmDefinition::kNotFrm;
        d.m_strProblem = Format("it is %llu bytes long, far more than any table definition",
                                static_cast<unsigned long long>(file.Size()));
    } else {
        std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
        // The buffer shrinks to the count really read, so that after a short read the parser does
        // not take the zero filling for file content.
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        d = ParseFrm(bytes);
    }
    file.Close();
    // The lowest bit of the create options is kept in the engine part, where the next file that
    // opens overwrites it.
    m_bFrmPackedRows = d.m_nCreateOptions & 1;
    switch (d.m_status) {
        case FrmDefinition::kOk: break;
        case FrmDefinition::kView:
            self.AppendLog("The table definition " + path.string() + " was skipped: " + d.m_strProblem + ".");
            break;
        case FrmDefinition::kNotFrm:
            self.AppendLog("The file " + path.string() + " was not read: " + d.m_strProblem + ".");
            break;
        case FrmDefinition::kDamaged:
            self.AppendLog("The table definition " + path.string() + " is damaged: " + d.m_strProblem +
                           ". What was read before the fault is kept.");
            break;
    }
    return true;
}

// Works out the .frm path, lets the redo log be searched if that file is missing, then refills the
// engine's current table from it. The result is the path of the file that was opened, or empty if
// there was none. A path comes back even for a view or a file that is not a .frm, in which case
// the table keeps its old content.
std::string EngineSchemaPart::LoadFrmTableDefinition(const std::string& databaseName, const std::string& tableName) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    // Working copies, since the search for a missing .frm takes both names by non-const reference.
    std::string database = databaseName, table = tableName;
    m_bRecoveredPrefix = 0;
    if (database == "mysql") return {};  // the server's own tables are never loaded

    const fs::path dataFolder = app.m_strDataFolder;
    std::optional<fs::path> path;
    std::string why;
    auto frmIn = [&](const std::string& db) { path = FrmPathFor(dataFolder, db, table, &why); };
    auto folder = DatabaseFolderFor(dataFolder, database, &why);
    if (!folder) {
        self.AppendLog("The definition of table " + table + " of database " + database + " was not looked for: " +
                       why + ".");
        return {};
    }
    // A folder of the exact name wins, so a database that is really called "recovered_x" is read
    // from its own folder.
    if (IsDirectory(*folder)) {
        frmIn(database);
    } else {
        // The database may be a copy the save made ("recovered_2_shop"); its definitions are those of "shop".
        std::string lower = ToLowerAscii(database);
        // The first "r" picks the case: without one the name cannot contain "recovered", further
        // in the token may follow other parts, and at position 0 the name may begin with it.
        std::size_t r = lower.find('r');
        if (r == std::string::npos) {
            // no folder and no copy's name: nothing to look for
        } else if (r > 0) {
            std::optional<std::string> original = AfterRecoveredToken(lower);
            auto originalFolder = original ? DatabaseFolderFor(dataFolder, *original) : std::nullopt;
            // The original's name is used only if its folder exists; otherwise the lower-cased
            // full name is tried.
            frmIn(originalFolder && IsDirectory(*originalFolder) ? *original : lower);
        } else {
            m_bRecoveredPrefix = 1;
            std::size_t u = lower.find('_');
            if (u != std::string::npos && u > 0) {
                // "recovered_2_shop" has u = 9, so the rest "2_shop" becomes "shop". With
                // "reports_2024" the part before the underscore differs, and the whole lower-cased
                // name is used.
                frmIn(lower.compare(0, u, "recovered") == 0 ? WithoutCopyNumber(lower.substr(u + 1)) : lower);
            }
        }
    }
    if (!path && !why.empty())
        self.AppendLog("The definition of table " + table + " of database " + database + " was not looked for: " +
                       why + ".");

    // The depth counter surrounds the search because a search can lead to further loads; at 16
    // nested ones the path is simply tried as it is.
    if (path && !m_bIbdataPass && m_nFrmLoadDepth < kMaxFrmLoadDepth && !Exists(*path)) {
        m_bFrmMissing = 1;
        std::string p = path->string();
        ++m_nFrmLoadDepth;
        SearchRedoForMissingFrm(database, table, p);
        --m_nFrmLoadDepth;
        // The search answers through p: emptied, it means the path is given up. Any other text
        // left in p is not used, and the path worked out above stays.
        if (p.empty()) path.reset();
    }
    if (!path) return {};

    FrmDefinition d;
    if (!ReadFrmDefinition(*path, d)) return {};
    TableInfo* t = self.m_pCurTable;
    // A damaged definition still counts, with the fields read before the fault.
    if (t && (d.m_status == FrmDefinition::kOk || d.m_status == FrmDefinition::kDamaged)) {
        // A new definition replaces what the table held.
        t->DeleteColumns();
        t->m_lstColumnNames.clear();
        t->m_arrKeys.clear();
        t->m_lstPrimaryKey.clear();
        t->m_nColumnCount = 0;
        t->m_nFrmVersion = d.m_nVersion;
        t->m_nNullableCount = d.m_nNullableCount;
        for (const FrmFieldInfo& f : d.m_arrFields) {
            // The stop flag can leave a partial column list, but the count grows with each
            // appended column and so agrees with the names.
            if (app.m_bStop) break;
            ColumnInfo* c = t->AppendColumn();
            ColumnFromField(*c, f);
            ++t->m_nColumnCount;
            t->m_lstColumnNames.push_back(f.m_strName);
            t->m_arrColumns.push_back(c);
        }
        for (const KeysInformation& k : d.m_arrKeys) {
            if (app.m_bStop) break;
            t->m_arrKeys.push_back(k);
            // One entry is added for each part of the primary key, so a key over two columns gives
            // two equal entries.
            if (k.m_strKeyType == "Primary Key") t->m_lstPrimaryKey.push_back("Primary Key");
        }
        t->m_nVarLenColumns = d.m_nVarLenColumns;
        // The table gets its own count, while the engine's figure is a running sum over loads
        // until it is reset elsewhere.
        m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
        BuildKeyInfo();
    }
    return path->string();
}

// Appends the table's columns to the binary-log list without clearing it. Unlike the redo side, it
// neither resolves names of saved copies nor searches for a missing file.
std::string EngineSchemaPart::LoadFrmBinlogDefinition(const std::string& database, const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (database == "mysql") return {};
    std::string why;
    auto path = FrmPathFor(app.m_strDataFolder, database, table, &why);
    if (!path) {
        self.AppendLog("The definition of table " + table + " of database " + database + " was not looked for: " +
                       why + ".");
        return {};
    }
    FrmDefinition d;
    if (!ReadFrmDefinition(*path, d)) return {};
    // Positions start at 0 for each load, whatever the list already holds.
    int index = 0;
    for (const FrmFieldInfo& f : d.m_arrFields) {
        if (app.m_bStop) break;
        auto c = std::make_unique<tempBinColumnInfo>();
        BinColumnFromFrmField(*c, f);
        c->m_nColumnIndex = index++;
        // The raw pointer stays valid after the move, which hands over ownership but leaves the
        // object in place. After the loop it points at the last column added.
        self.m_pCurBinColumn = c.get();
        m_arrBinColumns.push_back(std::move(c));
    }
    m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
    return path->string();
}

std::string EngineSchemaPart::LoadFrmGeneralLogDefinition(const std::string& database, const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (database == "mysql") return {};
    std::string why;
    auto path = FrmPathFor(app.m_strDataFolder, database, table, &why);
    if (!path) {
        self.AppendLog("The definition of table " + table + " of database " + database + " was not looked for: " +
                       why + ".");
        return {};
    }
    FrmDefinition d;
    if (!ReadFrmDefinition(*path, d)) return {};
    for (const FrmFieldInfo& f : d.m_arrFields) {
        if (app.m_bStop) break;
        // Each field adds exactly one element to every one of these arrays, so one index describes
        // the same column in all of them; a new array must be filled here as well.
        m_arrGenColNames.push_back(f.m_strName);
        m_arrGenColAutoInc.push_back(f.m_bAutoIncrement);
        m_arrGenColTypes.push_back(f.m_strType);
        std::string length = Format("%d", f.m_nLength);
        if (f.m_strType == "decimal" || f.m_strType == "float" || f.m_strType == "double") {
            // A new-style DECIMAL takes its length from m_nLength, the other types here from
            // m_nStoredLength. Length 10 with scale 2 gives "10,2".
            int l = (f.m_strType == "decimal" && f.m_byType == kTypeNewDecimal) ? f.m_nLength : f.m_nStoredLength;
            length = Format("%d,%d", l, f.m_nScale);
        }
        m_arrGenColLengths.push_back(length);
        m_arrGenColNulls.push_back(f.m_strNull);
        m_arrGenColAttrs.push_back(f.m_strAttr);
        m_arrGenColDefaults.push_back(f.m_strDefault);
        m_arrGenColDefaultKinds.push_back(f.m_byDefaultKind);
        EnumValueListNode* node = self.m_lstEnumLists.Append();
        node->m_strDatabase = database;
        node->m_strTable = table;
        node->m_strColumn = f.m_strName;
        node->m_arrMembers = f.m_arrValues;
    }
    // The unique keys, each as its parts' column positions (the parts of a key lie side by side)
    const std::size_t first = m_arrGenUniqueKeys.size();
    // Each step jumps over a whole key. A part count of 0 is treated as 1, otherwise the loop
    // would not advance, and the inner loops stop at the list's end if a key claims more parts
    // than follow.
    for (std::size_t i = 0; i < d.m_arrKeys.size();) {
        const KeysInformation& k = d.m_arrKeys[i];
        const std::size_t parts = std::max<std::size_t>(k.m_nKeyParts, 1);
        const bool primary = k.m_strKeyType == "Primary Key", unique = primary || k.m_strKeyType == "Unique Key";
        std::vector<int> key;
        // Key parts number columns from 1 and the arrays from 0: parts on columns 1 and 3 give {0,
        // 2}. A part with column 0 is skipped.
        for (std::size_t p = i; p < std::min(i + parts, d.m_arrKeys.size()); ++p)
            if (d.m_arrKeys[p].m_nColumn >= 1) key.push_back(d.m_arrKeys[p].m_nColumn - 1);
        // A key over a prefix of a column does not make whole values unique
        bool prefix = false;
        for (std::size_t p = i; p < std::min(i + parts, d.m_arrKeys.size()); ++p) prefix = prefix || d.m_arrKeys[p].m_nPrefixLength;
        if (unique && !prefix && !key.empty()) {
            if (primary) {
                // The primary key goes ahead of this table's other unique keys but behind those of
                // earlier loads: if two keys were there before, it lands at index 2.
                m_arrGenUniqueKeys.insert(m_arrGenUniqueKeys.begin() + static_cast<std::ptrdiff_t>(first), key);
                m_bGenHasPrimaryKey = true;
            } else {
                m_arrGenUniqueKeys.push_back(key);
            }
        }
        i += parts;
    }
    m_nVarLenColumns = static_cast<std::uint16_t>(m_nVarLenColumns + d.m_nVarLenColumns);
    return path->string();
}

// Copies one parsed field into a binary-log column. The column's index is not part of the field,
// so the loader sets it afterwards.
void BinColumnFromFrmField(tempBinColumnInfo& c, const FrmFieldInfo& f) {
    c.m_strName = f.m_strName;
    c.m_arrValues = f.m_arrValues;
    c.m_strType = f.m_strType;
    c.m_strNull = f.m_strNull;
    c.m_strAttr = f.m_strAttr;
    c.m_byType = f.m_byType;
    c.m_nLength = f.m_nLength;
    c.m_nScale = f.m_nScale;
    c.m_bAutoIncrement = f.m_bAutoIncrement;
    c.m_byCharset = f.m_byCharset;
    c.m_strComment = f.m_strComment;
    c.m_byPackFlagHigh = f.m_byPackHigh;
    c.m_strDefault = f.m_strDefault;
}

}  // namespace velquor
