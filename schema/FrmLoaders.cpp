// Finding and reading the .frm files of a data folder (the format itself is read in FrmFile.cpp).
#include "schema/FrmLoaders.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/Text.h"
#include "schema/MySqlFileName.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace fs = std::filesystem;

namespace {

bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// "2_shop" -> "shop": the number that the save puts before a database name it already used.
std::string WithoutCopyNumber(const std::string& r) {
    std::size_t u = r.find('_');
    if (u != std::string::npos && u > 0) {
        std::string head = r.substr(0, u);
        for (int n = 0; n <= 10; ++n)
            if (head == std::to_string(n)) return r.substr(u + 1);
    }
    return r;
}

// For a lower-cased name such as "old_recovered_1_shop": what follows the token "recovered", without a copy
// number. The tokens are the parts that an underscore ends, read from the left up to the first empty one.
std::optional<std::string> AfterRecoveredToken(const std::string& lower) {
    std::size_t start = 0;
    while (true) {
        std::size_t u = lower.find('_', start);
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

FrmLoader::FrmLoader(fs::path dataFolder, SchemaLog log) : m_dataFolder(std::move(dataFolder)), m_log(std::move(log)) {}

bool FrmLoader::Read(const fs::path& path, FrmDefinition& d) {
    m_file.Close();
    if (!m_file.Open(path)) return false;
    d = FrmDefinition();
    if (m_file.Size() > kMaxFrmFileSize) {
        d.m_status = FrmDefinition::kNotFrm;
        d.m_strProblem = Format("it is %llu bytes long, far more than any table definition",
                                static_cast<unsigned long long>(m_file.Size()));
    } else {
        std::string bytes(static_cast<std::size_t>(m_file.Size()), '\0');
        bytes.resize(m_file.Read(bytes.data(), bytes.size()));
        d = ParseFrm(bytes);
    }
    m_file.Close();
    switch (d.m_status) {
        case FrmDefinition::kOk: break;
        case FrmDefinition::kView:
            m_log("The table definition " + path.string() + " was skipped: " + d.m_strProblem + ".");
            break;
        case FrmDefinition::kNotFrm:
            m_log("The file " + path.string() + " was not read: " + d.m_strProblem + ".");
            break;
        case FrmDefinition::kDamaged:
            m_log("The table definition " + path.string() + " is damaged: " + d.m_strProblem +
                  ". What was read before the fault is kept.");
            break;
    }
    return true;
}

void FrmLoader::NotLookedFor(const std::string& database, const std::string& table, const std::string& why) {
    m_log("The definition of table " + table + " of database " + database + " was not looked for: " + why + ".");
}

std::optional<fs::path> FrmLoader::PathOf(const std::string& database, const std::string& table) {
    if (database == "mysql") return std::nullopt;
    std::string why;
    auto path = FrmPathFor(m_dataFolder, database, table, &why);
    if (!path) NotLookedFor(database, table, why);
    return path;
}

FrmLoader::RedoPath FrmLoader::RedoPathOf(const std::string& database, const std::string& table) {
    RedoPath out;
    if (database == "mysql") return out;
    std::string why;
    auto frmIn = [&](const std::string& db) { out.path = FrmPathFor(m_dataFolder, db, table, &why); };
    auto folder = DatabaseFolderFor(m_dataFolder, database, &why);
    if (!folder) {
        NotLookedFor(database, table, why);
        return out;
    }
    if (IsDirectory(*folder)) {
        frmIn(database);
    } else {
        std::string lower = ToLowerAscii(database);
        std::size_t r = lower.find('r');
        if (r == std::string::npos) {
            // no folder and no copy's name: nothing to look for
        } else if (r > 0) {
            std::optional<std::string> original = AfterRecoveredToken(lower);
            auto originalFolder = original ? DatabaseFolderFor(m_dataFolder, *original) : std::nullopt;
            frmIn(originalFolder && IsDirectory(*originalFolder) ? *original : lower);
        } else {
            out.recoveredPrefix = true;
            std::size_t u = lower.find('_');
            if (u != std::string::npos && u > 0) {
                frmIn(lower.compare(0, u, "recovered") == 0 ? WithoutCopyNumber(lower.substr(u + 1)) : lower);
            }
        }
    }
    if (!out.path && !why.empty()) NotLookedFor(database, table, why);
    return out;
}

void FillTableFromFrm(TableInfo& t, const FrmDefinition& d, const std::atomic<int>& stop) {
    t.DeleteColumns();
    t.m_lstColumnNames.clear();
    t.m_arrKeys.clear();
    t.m_lstPrimaryKey.clear();
    t.m_nColumnCount = 0;
    t.m_nFrmVersion = d.m_nVersion;
    t.m_nNullableCount = d.m_nNullableCount;
    for (const FrmFieldInfo& f : d.m_arrFields) {
        if (stop) break;
        ColumnInfo* c = t.AppendColumn();
        ColumnFromField(*c, f);
        ++t.m_nColumnCount;
        t.m_lstColumnNames.push_back(f.m_strName);
        t.m_arrColumns.push_back(c);
    }
    for (const KeysInformation& k : d.m_arrKeys) {
        if (stop) break;
        t.m_arrKeys.push_back(k);
        if (k.m_strKeyType == "Primary Key") t.m_lstPrimaryKey.push_back("Primary Key");
    }
    t.m_nVarLenColumns = d.m_nVarLenColumns;
}

std::string FrmLengthText(const FrmFieldInfo& f) {
    if (f.m_strType == "decimal" || f.m_strType == "float" || f.m_strType == "double") {
        int l = (f.m_strType == "decimal" && f.m_byType == kTypeNewDecimal) ? f.m_nLength : f.m_nStoredLength;
        return Format("%d,%d", l, f.m_nScale);
    }
    return Format("%d", f.m_nLength);
}

}  // namespace velquor
