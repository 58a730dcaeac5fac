// What kind of redo log a data folder holds, told from the log's file header before any scan: the reader
// knows the InnoDB log of MySQL 5.x (and of the MariaDB releases that kept its record layout). Every other
// layout -- the MySQL 8.0 header formats, the 8.0.30+ "#innodb_redo/#ib_redoN" files, MariaDB 10.5+'s
// physical log, an encrypted log, an empty or foreign file -- is named so that the scan can say why it reads
// no redo log instead of scanning bytes it cannot understand.
#pragma once
#include <cstdint>
#include <string>

namespace velquor {

enum class RedoLogFormat {
    Readable,          // a MySQL 5.6/5.7 layout with a consistent header
    None,              // no redo log in the folder at all
    Empty,             // too short for a header, or a header whose first block was never written
    Foreign,           // not an InnoDB redo log header
    MySql80,           // MySQL 8.0 to 8.0.29 (ib_logfile0 with an 8.0 header format)
    MySql8030,         // MySQL 8.0.30 and later: #innodb_redo/#ib_redoN
    MariaDb105,        // MariaDB 10.5 and later: the physical log
    Encrypted,         // MariaDB's encrypted log
};

struct RedoLogProbe {
    RedoLogFormat format = RedoLogFormat::None;
    std::string path;     // the file (or folder) looked at
    std::string creator;  // the header's creator text, when it has one ("MySQL 5.7.17", "MariaDB 10.11.6")
};

// The header of one redo log file. Reads its first blocks only, read-only.
RedoLogProbe ProbeRedoLogHeader(const std::string& path);

// The redo log of a data folder (with or without its trailing "/"): its ib_logfile0, else the 8.0.30+
// "#innodb_redo" folder; None when the folder holds neither.
RedoLogProbe ProbeDataFolderRedo(const std::string& dataFolder);

// Why a redo log is not scanned, as "name: why" ("ib_logfile0: a MariaDB 10.5 or later redo log ..."); empty
// for a readable log or for no log.
std::string RedoFormatNotice(const RedoLogProbe& probe);

}  // namespace velquor
