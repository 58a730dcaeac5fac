// Tables on the binary-log side: the table record that the log tree, the per-table pass, the save and the
// export writers see, its columns, the column records of a definition being built, the tables created in the
// logs and the key parts of a .frm key section.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// One column of a BinLogInfo, a node of its column list.
//
// Besides the definition (name, type, length, ...) a column carries how its values lie in a row image: the
// type code and metadata of the Table_map event that mapped the table (m_byBinlogType, m_nBinlogMeta), so that
// row images can be read by their real layout whether or not a .frm definition was found.
struct BinColumnInfo {
    std::string m_strName;
    std::vector<std::string> m_arrValues;  // ENUM or SET members in definition order; empty for other types
    std::string m_strType;                 // MySQL type name, e.g. "varchar", "int", "enum"
    std::string m_strNull;                 // "NULL" or "NOT NULL"
    std::string m_strAttr;                 // "unsigned", "unsigned zerofill" or empty
    std::uint8_t m_byType = 0;             // type code of the definition reader (.frm field type or own codes)
    std::uint16_t m_nLength = 0;           // declared length, precision, bit count or fractional digits
    std::uint16_t m_nScale = 0;            // decimals of DECIMAL, FLOAT and DOUBLE
    int m_bAutoIncrement = 0;
    std::uint8_t m_byCharset = 0;
    std::uint8_t m_byPackFlagHigh = 0;
    // The default as the definition gives it: how to read m_strDefault is m_byDefaultKind's (FrmDefaultKind:
    // none, NULL, a value, or an expression such as CURRENT_TIMESTAMP or b'101'), so that a text 'NULL' is
    // never taken for the keyword. A statement that omits the column takes it.
    std::string m_strDefault;
    std::uint8_t m_byDefaultKind = 0;
    // Row-image layout (0 / 0 while no Table_map event of the table has been seen).
    std::uint8_t m_byBinlogType = 0;   // the column's type code in the rows events (ENUM/SET/CHAR: the real type)
    std::uint16_t m_nBinlogMeta = 0;   // its Table_map metadata, as MySQL combines it into 16 bits
    std::string m_strCharset;          // character set of a text column ("utf8mb4", "latin1", "binary"), or ""
    // The column's identity through the table's ALTER TABLEs (-1: the scan could not follow it; its name is
    // then all that tells it): a column keeps it when it is renamed, changed or moved.
    int m_nColumnId = -1;
    // A column the table no longer has at the end of the logs (dropped, or renamed away to a name another column
    // took): only rows of an earlier shape hold values for it.
    bool m_bFormer = false;
    BinColumnInfo* m_pNext = nullptr;
};

// A column record while a binary-log table definition is built (by the .frm reader, from a CREATE TABLE text,
// or from a Table_map event).
struct tempBinColumnInfo {
    std::string m_strName;
    std::vector<std::string> m_arrValues;
    std::string m_strType;
    std::string m_strNull;
    std::string m_strAttr;
    std::uint8_t m_byType = 0;
    int m_nColumnIndex = 0;  // 0-based position of the field in its definition
    std::uint16_t m_nLength = 0;
    std::uint16_t m_nScale = 0;
    int m_bAutoIncrement = 0;
    std::uint8_t m_byCharset = 0;
    std::string m_strComment;
    std::uint8_t m_byPackFlagHigh = 0;
    std::string m_strDefault;
    std::uint8_t m_byDefaultKind = 0;  // FrmDefaultKind
    std::uint8_t m_byBinlogType = 0;
    std::uint16_t m_nBinlogMeta = 0;
    std::string m_strCharset;
    int m_nColumnId = -1;  // as BinColumnInfo's
    bool m_bFormer = false;
};

// A table created in the binary log.
struct StructBinTableInfo {
    std::string m_strDatabase;
    std::string m_strTable;
};

// One key part of a .frm key section, as the binary-log side's definition reader collects it.
struct KeysInformationBinLog {
    std::uint8_t m_nFieldNumber = 0;
    std::uint8_t m_nKeyParts = 0;
    std::string m_strKeyType;  // "Primary Key", "Unique Key", "Key", "FULLTEXT Key", "Foreign Key"
    std::uint16_t m_nKeyLength = 0;
};

// What is known of each logged event of a table besides where it lies: its binary log, its time, its format and
// whether its checksum failed. A table of millions of rows events holds this for every one of them while it is
// listed or saved, so each event keeps a few bytes: a number for its file (each path is kept once), its time
// text as the number of seconds it names (a text of another shape is kept as it is, once for its run of
// events), and one byte for its format and its checksum mark.
class BinEventFacts {
public:
    std::size_t Size() const { return m_flags.size(); }
    void Clear();
    void Add(std::string_view file, std::string_view time, std::string_view format, bool suspect);
    // Empty texts and false past the end.
    const std::string& File(std::size_t i) const;
    std::string Time(std::size_t i) const;
    const std::string& Format(std::size_t i) const;
    bool Suspect(std::size_t i) const { return i < m_flags.size() && (m_flags[i] & kSuspect) != 0; }

private:
    static constexpr std::uint8_t kFormatMask = 0x3F;  // the format's number in m_formats
    static constexpr std::uint8_t kTimeAsText = 0x40;  // m_times holds a number in m_oddTimes
    static constexpr std::uint8_t kSuspect = 0x80;
    std::uint32_t FileNumber(std::string_view file);

    std::vector<std::uint32_t> m_files;  // per event: its number in m_fileNames
    std::vector<std::uint32_t> m_times;  // per event: its time (seconds as the text reads, or an m_oddTimes number)
    std::vector<std::uint8_t> m_flags;   // per event: format number, kTimeAsText, kSuspect
    std::vector<std::string> m_fileNames;
    std::unordered_map<std::string, std::uint32_t> m_fileNumbers;
    std::vector<std::string> m_formats;
    std::vector<std::string> m_oddTimes;
};

// One table of the binary logs with its columns and the parallel lists of its logged events.
struct BinLogInfo {
    BinLogInfo() = default;
    BinLogInfo(const BinLogInfo&) = delete;
    BinLogInfo& operator=(const BinLogInfo&) = delete;
    // The table owns its column nodes (also those not yet in m_arrColumns); they go with it.
    ~BinLogInfo() { DeleteColumns(); }

    // Links a new empty column at the tail (m_pLastColumn); the caller fills it and then adds it to m_arrColumns.
    void AppendColumn() {
        auto* c = new BinColumnInfo();
        if (!m_pFirstColumn) {
            m_pFirstColumn = m_pLastColumn = c;
        } else {
            m_pLastColumn->m_pNext = c;
            m_pLastColumn = c;
        }
    }
    void DeleteColumns() {
        while (m_pFirstColumn) {
            BinColumnInfo* c = m_pFirstColumn;
            m_pFirstColumn = c->m_pNext;
            delete c;
        }
        m_pLastColumn = nullptr;
        m_arrColumns.clear();
    }
    // Empties the event lists.
    void ClearEvents() {
        m_arrEventOffsets.clear();
        m_arrEventSizes.clear();
        m_eventFacts.Clear();
    }
    // Appends one logged event to the lists.
    void AddEvent(std::uint64_t offset, int size, std::string_view file, std::string_view time,
                  std::string_view format, bool suspect) {
        m_arrEventOffsets.push_back(offset);
        m_arrEventSizes.push_back(size);
        m_eventFacts.Add(file, time, format, suspect);
    }
    // Whether event i's file, time, format and checksum mark are known: the lists were filled by AddEvent
    // (code that fills only the offsets and sizes leaves them unknown).
    bool EventFactsKnown(std::size_t i) const {
        return m_eventFacts.Size() == m_arrEventOffsets.size() && i < m_eventFacts.Size();
    }
    // Event i's binary log, time text ("YYYY-MM-DD  HH:MM:SS"), format ("ROW" or "STATEMENT") and checksum mark;
    // empty texts and false where they are not known.
    const std::string& EventFile(std::size_t i) const { return m_eventFacts.File(i); }
    std::string EventTime(std::size_t i) const { return m_eventFacts.Time(i); }
    const std::string& EventFormat(std::size_t i) const { return m_eventFacts.Format(i); }
    bool EventSuspect(std::size_t i) const { return EventFactsKnown(i) && m_eventFacts.Suspect(i); }

    std::string m_strFormat;  // "ROW" or "STATEMENT": the format of the table's last loaded event; "" until loaded
    std::string m_strDatabase;
    std::string m_strTable;   // as registered; a table created again may carry "_" and a number
    int m_bSelected = 0;      // ticked in the tree when the save collected the ticked tables
    int m_bHandled = 0;       // taken up by the save into MySQL
    int m_bTableCreated = 0;  // CREATE TABLE succeeded in the target database
    // One element per logged event, in the order of the table's working store; both the same length.
    std::vector<std::uint64_t> m_arrEventOffsets;  // rows event: its first byte; statement: its text
    std::vector<int> m_arrEventSizes;              // rows event: its event_size; statement: its text's length
    // The rest of what is known of each event (read through EventFile, EventTime, EventFormat, EventSuspect).
    BinEventFacts m_eventFacts;
    std::vector<BinColumnInfo*> m_arrColumns;    // the column nodes in definition order; not owning
    BinColumnInfo* m_pFirstColumn = nullptr;
    BinColumnInfo* m_pLastColumn = nullptr;
    std::uint8_t m_bHidden = 0;  // no tree node for this entry
    // The table's unique keys, each as 0-based column positions in definition order, the PRIMARY KEY first
    // when m_bHasPrimaryKey: what REPLACE, INSERT IGNORE and ON DUPLICATE KEY UPDATE compare rows by.
    std::vector<std::vector<int>> m_arrUniqueKeys;
    bool m_bHasPrimaryKey = false;
};

}  // namespace velquor
