// MySQL's own file names for databases and tables. The server writes a name to disk with digits, ASCII
// letters and '_' as they are, and every other character escaped after '@': most letters of Latin, Greek,
// Cyrillic and a few other blocks as two characters ("é" -> "@0p"), anything else as four hex digits
// ("my-db" -> "my@002ddb", "a/b" -> "a@002fb"), and a name that is a device name of Windows gets "@@@"
// ("con" -> "con@@@"). Names read from logs only ever reach the file system through this encoding.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velquor {

// The file name MySQL writes for a database or table name (UTF-8). nullopt for a name it cannot hold: empty,
// not UTF-8, or with a character beyond U+FFFF. A name that starts with "#mysql50#" is a name of the old
// servers, written as it stands without the prefix.
std::optional<std::string> EncodeMySqlFileName(std::string_view name);
// The name a MySQL file name stands for; nullopt when it is not well formed.
std::optional<std::string> DecodeMySqlFileName(std::string_view fileName);

// The names as the user wrote them of InnoDB's name of a table: "database/table", each part in the file-name
// encoding (ibdata1's SYS_TABLES, the redo log's dictionary records), split at the first "/" (without one, the
// database is empty and the table the whole text). A part that is not in the encoding (a name the dictionary
// already holds as written) stays as it is. Every reader that meets such a name gives it here, so that a table
// is shown, compared and saved under the same names whichever log named it.
std::pair<std::string, std::string> SplitInnoDbTableName(std::string_view name);

// The path of a table's .frm file in a data folder, for names as the logs give them. The binary and general
// logs carry the names themselves, InnoDB's dictionary and the redo log carry the file names already: both
// are tried, the plain name first, and the first path that exists is taken (the plain name's path when none
// does); a name that holds a path separator or is "." or ".." is only ever tried encoded. Empty names and
// names the encoding cannot hold are refused, and so is any path that would leave the data folder. On refusal the result is nullopt and `why` (when given) says why.
std::optional<std::filesystem::path> FrmPathFor(const std::filesystem::path& dataFolder, std::string_view database,
                                                std::string_view table, std::string* why = nullptr);
// The folder of a database in a data folder, by the same rules.
std::optional<std::filesystem::path> DatabaseFolderFor(const std::filesystem::path& dataFolder,
                                                       std::string_view database, std::string* why = nullptr);

}  // namespace velquor
