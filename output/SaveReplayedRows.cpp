// The rows of a replayed statement saved into the server: what its replay says the statement touched, one
// INSERT per row of the recovered table, so that the table keeps the rows that were deleted or overwritten as
// well as those that were written.
#include "output/EngineSavePart.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"

namespace velquor {

namespace {

using savesql::IsNumberLiteral;
using savesql::NumberBindsAsText;
using savesql::OneOf;

}  // namespace

// Builds the INSERT for the row that starts at values[at], with one value for each name. Every "?"
// written adds exactly one entry to params, in column order, and a value written into the text
// adds none; a new branch must keep the two in step.
std::string EngineSavePart::BuildReplayedRowInsert(const std::string& database, const std::string& table,
                                                   const std::vector<std::string>& names,
                                                   const std::vector<std::string>& types,
                                                   const std::vector<std::string>& values, std::size_t at,
                                                   std::vector<DbParam>& params,
                                                   const std::vector<std::uint8_t>* nulls) {
    params.clear();
    const std::size_t c = names.size();
    // Empty text means there is no statement: no columns, or fewer than c values left from at on.
    if (c == 0 || at + c > values.size()) return {};
    std::string head, texts;
    for (std::size_t k = 0; k < c; ++k) {
        // A column without a type gets an empty one, which matches neither list below, so its
        // value is bound as text.
        const std::string type = k < types.size() ? ToLowerAscii(types[k]) : std::string();
        const std::string& v = values[at + k];
        const char* sep = k ? " , " : "";
        head += sep + QuoteIdentifier(names[k]);
        std::string piece;
        // The flags are laid out like values, one per value. With a flag of 0 the text "NULL" is
        // saved as those four letters; without a flag for the value, the same text becomes a null.
        const bool isNull = nulls && at + k < nulls->size() ? (*nulls)[at + k] != 0 : v == "NULL";
        if (isNull) {
            piece = "?";
            params.push_back(DbParam::Null());
        } else if (OneOf(type, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"})) {
            piece = v.empty() ? "''" : "?";
            if (!v.empty()) params.push_back(DbParam::Binary(v));
        } else if (OneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal", "numeric",
                                "float", "double", "real", "bit", "bool", "boolean"}) &&
                   IsNumberLiteral(v)) {
            // Bound where the column reads the text as the number, so that the rows share one statement text.
            piece = NumberBindsAsText(type) ? "?" : v;
            // An int column's 42 becomes "?" with the text 42 bound, while a bit column's 5 is
            // written bare and binds nothing.
            if (piece == "?") params.push_back(DbParam::Text(v));
        } else {
            piece = v.empty() ? "''" : "?";
            if (!v.empty()) params.push_back(DbParam::Text(v));
        }
        texts += sep + piece;
    }
    // The two spaces between "values" and the parenthesis matter: SplitRowInsert looks for exactly
    // that before the last "(" and sends a statement without it alone.
    return "insert into " + QuoteIdentifier(database) + "." + QuoteIdentifier(table) + "( " + head + " ) " +
           " values " + " ( " + texts + " ) ";
}

int EngineSavePart::SaveReplayedRows(const std::string& kind, const std::vector<std::string>& names,
                                     const std::vector<std::string>& types, const std::vector<std::string>& rows,
                                     const std::vector<std::string>& newRows, const std::vector<std::uint8_t>* nulls,
                                     const std::vector<std::uint8_t>* newNulls) {
    return SaveReplayedRowsInto(m_server, m_rowWriter, m_strSaveDbName, m_saveOwner.SaveTableName(), kind, names,
                                types, rows, newRows, nulls, newNulls);
}

// Values lie flat, names.size() to a row. Returns how many rows SaveRow accepted, over both passes
// for an update.
int EngineSavePart::SaveReplayedRowsInto(ServerConnection& server, RowBatchWriter& writer,
                                         const std::string& database, const std::string& table,
                                         const std::string& kind, const std::vector<std::string>& names,
                                         const std::vector<std::string>& types, const std::vector<std::string>& rows,
                                         const std::vector<std::string>& newRows,
                                         const std::vector<std::uint8_t>* nulls,
                                         const std::vector<std::uint8_t>* newNulls) {
    const std::string k = ToLowerAscii(kind);
    // Any other kind, in whatever letter case, saves nothing.
    if (k != "insert" && k != "delete" && k != "update") return 0;
    const std::size_t c = names.size();
    if (c == 0) return 0;
    int saved = 0;
    auto pass = [&](const std::vector<std::string>& values, const std::vector<std::uint8_t>* flags) {
        // Stop and a lost connection are checked before each row, so either one also keeps an
        // update's second pass from starting.
        for (std::size_t at = 0; at < values.size() && !server.Stopped() && !server.Lost(); at += c) {
            std::vector<DbParam> params;
            const std::string sql = BuildReplayedRowInsert(database, table, names, types, values, at, params, flags);
            // Only a short last row gets here: with 3 columns and 7 values, rows start at 0 and 3,
            // and at 6 a single value is left.
            if (sql.empty()) {
                DbError error;
                error.m_strMessage = "The row does not fit the table";
                error.m_strDescription =
                    Format("The last row holds %zu values, the table has %zu columns.", values.size() - at, c);
                server.SetLastError(error);
            }
            saved += writer.SaveRow(sql, params) ? 1 : 0;
        }
    };
    // An update's rows after the change first, then the same rows before it.
    if (k == "update") pass(newRows, newNulls);
    // For an insert or a delete this is the only pass, and newRows is not read.
    pass(rows, nulls);
    return saved;
}

}  // namespace velquor
