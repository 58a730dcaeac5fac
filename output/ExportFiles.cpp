// Part files of a file save: their folders and names, the CSV and HTML formats, and the text forms.
#include "output/ExportWriter.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <filesystem>
#include <system_error>

#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"
#include "platform/Xls.h"
#include "schema/TableInfo.h"

namespace velquor {
namespace fs = std::filesystem;

std::string ExportWriter::ValidUtf8(std::string_view s) {
    if (IsValidUtf8(s)) return std::string(s);
    return Utf16LEToUtf8(Utf8ToUtf16LE(s));
}

namespace {

// True when the value is ASCII without a double quote, as most cells are: it goes into its field as it is.
// Sixteen bytes are looked at a time where the processor has SSE2 (none has its high bit set, none equals '"'),
// then eight: none has its high bit set, and none equals '"' (the word XOR eight quotes has no zero byte). The
// last bytes are the value's last eight, read again in part; a value shorter than a word is read into one padded
// with zero bytes, which are neither.
bool PlainCsvText(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kQuotes = 0x2222222222222222ull;
    auto plain = [&](std::uint64_t word) {
        const std::uint64_t q = word ^ kQuotes;
        return ((word | ((q - kOnes) & ~q)) & kHigh) == 0;
    };
#if defined(__SSE2__)
    if (s.size() >= 16) {
        const __m128i quotes = _mm_set1_epi8('"');
        std::size_t i = 0;
        for (; i + 16 <= s.size(); i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            // a byte's top bit: its own (not ASCII) or that of the comparison's 0xFF (a quote)
            if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, quotes))) != 0) return false;
        }
        if (i == s.size()) return true;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + s.size() - 16));
        return _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, quotes))) == 0;
    }
#endif
    std::uint64_t word = 0;
    if (s.size() < 8) {
        if (!s.empty()) std::memcpy(&word, s.data(), s.size());
        return plain(word);
    }
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if (!plain(word)) return false;
    }
    std::memcpy(&word, s.data() + s.size() - 8, 8);
    return plain(word);
}

}  // namespace

bool CsvExport::AppendPlainRow(std::string& out, const std::vector<std::string>& cells) {
    std::size_t need = 2;  // the line's CR LF
    for (const std::string& cell : cells) {
        if (cell.size() >= kPiece || !PlainCsvText(cell)) return false;
        need += cell.size() + 3;  // its quotes and comma
    }
    // The room for the whole row at once, then each field copied into its place
    const std::size_t at = out.size();
    out.resize(at + need);
    char* p = out.data() + at;
    for (const std::string& cell : cells) {
        *p++ = '"';
        std::memcpy(p, cell.data(), cell.size());
        p += cell.size();
        *p++ = '"';
        *p++ = ',';
    }
    p[0] = '\r';
    p[1] = '\n';
    return true;
}

void ExportWriter::AppendCsvField(std::string& out, std::string_view value) {
    if (PlainCsvText(value)) {
        // Quote, value, quote and comma, each appended where it goes: the bytes are copied once and the room
        // is not filled first
        out += '"';
        out.append(value);
        out.append("\",", 2);
        return;
    }
    // Only a value that is no UTF-8 is converted; the others are read where they are.
    std::string converted;
    if (!IsValidUtf8(value)) {
        converted = ValidUtf8(value);
        value = converted;
    }
    out += '"';
    for (std::size_t from = 0;;) {
        const std::size_t quote = value.find('"', from);
        if (quote == std::string_view::npos) {
            out.append(value.substr(from));
            break;
        }
        out.append(value.substr(from, quote + 1 - from));
        out += '"';
        from = quote + 1;
    }
    out += "\",";
}

std::string ExportWriter::CsvField(std::string_view value) {
    std::string out;
    AppendCsvField(out, value);
    return out;
}

std::string ExportWriter::HtmlText(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ExportWriter::PathComponent(std::string_view name) {
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        bool bad = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                   c == '<' || c == '>' || c == '|';
        out += bad ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..") out = std::string(std::max<std::size_t>(out.size(), 1), '_');
    return out;
}

ExportWriter::ExportWriter(ExportHost& host) : m_host(host) {}

ExportWriter::~ExportWriter() = default;

ExportFormat* ExportWriter::FormatOf(int target) {
    return target == kTargetCsv    ? static_cast<ExportFormat*>(&m_csv)
           : target == kTargetHtml ? static_cast<ExportFormat*>(&m_html)
           : target == kTargetXls  ? static_cast<ExportFormat*>(&m_xls)
                                   : nullptr;
}

void ExportWriter::BeginTable(const RunRequest& request) {
    m_kind = request.kind;
    m_format = FormatOf(request.target);
    m_nPartNumber = 0;
    m_nPartRows = 0;
    m_bExportFailed = false;
    m_setInsideFolders.clear();  // each table's folder is looked at again
}

void ExportWriter::Failed(const std::string& line) {
    m_bExportFailed = true;
    ++m_nExportFailures;
    m_host.Log(line);
}

ExportNames ExportWriter::NamesOf(const TableInfo* table) {
    ExportNames n;
    if (!table) return n;
    n.m_strDatabase = table->m_strDatabase;
    n.m_strTable = table->m_strTable;
    n.m_arrColumns.assign(table->m_lstColumnNames.begin(), table->m_lstColumnNames.end());
    return n;
}

ExportNames ExportWriter::NamesOf(const BinLogInfo* table) {
    ExportNames n;
    if (!table) return n;
    n.m_strDatabase = table->m_strDatabase;
    n.m_strTable = table->m_strTable;
    for (const BinColumnInfo* c : table->m_arrColumns) n.m_arrColumns.push_back(c ? c->m_strName : std::string());
    return n;
}

ExportNames ExportWriter::NamesOf(const GeneralLogInfo* table) {
    ExportNames n;
    // The other transactions belong to no table: their files have no database, table or column names.
    if (m_kind == LogKind::Other) {
        n.m_bOther = true;
        return n;
    }
    if (!table) return n;
    n.m_strDatabase = table->m_strDatabase;
    n.m_strTable = table->m_strTable;
    n.m_arrColumns = table->m_arrColumnNames;
    return n;
}

std::vector<std::string> ExportHeaderTexts(ExportKind kind, const ExportNames& names, int layout, bool html) {
    if (layout != kLayoutTransaction) return names.m_arrColumns;
    const char* time = html ? "Time" : "Transaction Time";
    if (kind == ExportKind::Redo) return {"Transaction Type", "Transaction Name", "Table Name", "Query"};
    if (names.m_bOther) return {"Transaction Type", time, "Transaction Name", "Query"};
    return {"Transaction Type", time, "Transaction Name", "Table Name", "Query"};
}

std::string ExportWriter::PartStem(const std::string& dbDir, const ExportNames& names) {
    std::string key = dbDir;
    ((key += '\0') += names.m_strDatabase) += '\0';
    key += names.m_strTable;
    if (auto it = m_mapPartStems.find(key); it != m_mapPartStems.end()) return it->second;
    const std::string mapped = PathComponent(names.m_strTable);
    std::string stem = mapped;
    // Each claimed stem rules out at most one candidate: the loop ends within claims + 2 tries.
    for (std::size_t n = 2; m_setClaimedStems.count(dbDir + '\0' + stem); ++n)
        stem = mapped + " (" + std::to_string(n) + ")";
    if (stem != mapped)
        m_host.Log("The table " + names.m_strDatabase + "." + names.m_strTable + " is exported as " + stem +
                   ": another table's export already has the name " + mapped + ".");
    m_setClaimedStems.insert(dbDir + '\0' + stem);
    m_mapPartStems.emplace(std::move(key), stem);
    return stem;
}

std::string ExportWriter::PartPath(ExportKind kind, const ExportNames& names, const char* extension) {
    const std::string kindDir = m_host.OutputFolder(kind);
    const unsigned part = m_nPartNumber;
    if (kindDir.empty()) {
        Failed("No output folder is set for the export of " +
               (names.m_bOther ? std::string("Other Transaction") : names.m_strTable) + ".");
        return {};
    }
    fs::path base(kindDir);
    fs::path file;
    if (names.m_bOther) {
        // The workbook's name has no space, the text files' names have one.
        std::string stem = std::string(extension) == ".xls" ? "OtherTransaction_" : "Other Transaction_";
        file = base / (stem + std::to_string(part) + extension);
    } else {
        fs::path dbDir = base / PathComponent(names.m_strDatabase);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(dbDir, ec))) fs::create_directory(dbDir, ec);
        file = dbDir / (PartStem(dbDir.string(), names) + "_" + std::to_string(part) + extension);
    }
    // The file's name is one plain component (no separator, not "." nor ".."), so the file lies where its folder
    // does; the folder is resolved once per table rather than for every part. A part file that is a symbolic link
    // is refused when it is opened (OutputFile does not follow one).
    const std::string folderKey = file.parent_path().string() + '\0' + base.string();
    if (!m_setInsideFolders.count(folderKey)) {
        if (!PathIsInside(file, base)) {
            Failed("The export file " + file.string() + " would lie outside " + base.string() + ".");
            return {};
        }
        m_setInsideFolders.insert(folderKey);
    }
    return file.string();
}

bool ExportWriter::WriteHeader(const TableInfo* table, int layout) {
    return m_format && OpenPart(*m_format, table, layout);
}
bool ExportWriter::WriteHeader(const BinLogInfo* table, int layout) {
    return m_format && OpenPart(*m_format, table, layout);
}
bool ExportWriter::WriteHeader(const GeneralLogInfo* table, int layout) {
    return m_format && OpenPart(*m_format, table, layout);
}
bool ExportWriter::FinishTable(const TableInfo* table) { return !m_format || Finish(*m_format, table); }
bool ExportWriter::FinishTable(const BinLogInfo* table) { return !m_format || Finish(*m_format, table); }
bool ExportWriter::FinishTable(const GeneralLogInfo* table) { return !m_format || Finish(*m_format, table); }

// CSV

CsvExport::~CsvExport() {
    // A part left open keeps its rows: the file closes with them (nothing is there to report to any more)
    if (m_file.IsOpen() && !m_strRowBuffer.empty()) m_file.Write(m_strRowBuffer);
}

bool CsvExport::OpenPart(ExportKind kind, const ExportNames& names, int layout) {
    OutputFile& file = m_file;
    if (file.IsOpen()) Close();
    std::string path = m_site.PartPath(kind, names, ".csv");
    if (path.empty()) return false;
    m_strPartPath = path;
    if (!file.Create(path)) {
        m_site.Failed("Could not create the export file " + path + ": " + file.LastError());
        return false;
    }
    std::string line;
    for (const std::string& text : ExportHeaderTexts(kind, names, layout, false))
        line += layout == kLayoutTransaction ? text + "," : ExportWriter::CsvField(text);
    line += "\r\n";
    if (!file.Write(line) || !file.Flush()) {
        m_site.Failed("Could not write the export file " + path + ": " + file.LastError());
        file.Close();
        return false;
    }
    return true;
}

bool CsvExport::Close() {
    OutputFile& file = m_file;
    if (!file.IsOpen()) return true;
    // The rows not yet written go first: a failed write shows again in the close's result
    if (!m_strRowBuffer.empty()) file.Write(m_strRowBuffer);
    m_strRowBuffer.clear();
    if (file.Close()) return true;
    m_site.Failed("Could not write the export file " + m_strPartPath + ": " + file.LastError());
    return false;
}

// HTML

bool HtmlExport::OpenPart(ExportKind kind, const ExportNames& names, int layout) {
    OutputFile& file = m_file;
    if (file.IsOpen()) Close();
    std::string path = m_site.PartPath(kind, names, ".html");
    if (path.empty()) return false;
    m_strPartPath = path;
    if (!file.Create(path)) {
        m_site.Failed("Could not create the export file " + path + ": " + file.LastError());
        return false;
    }
    std::string head =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head><title>session</title>"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-16LE\">"
        "<meta name=\"author\" content=\"Mirethorn\">"
        "</head><body bgcolor=\"#C0C0C0\" text=\"#000000\" link=\"#0000ee\" alink=\"#0000ee\" vlink=\"#551a8b\">"
        "<table width=\"95%\" border=\"1\" cellspacing=\"2\" cellpadding=\"2\" bgcolor=\"#ffffcc\" align=\"center\">"
        "<caption><big><big><b><u><font color=\"#000000\">";
    head += names.m_bOther ? std::string(" Other Transaction ")
                           : ExportWriter::HtmlText(ExportWriter::ValidUtf8(names.m_strTable));
    head += "</font><br></u></b></big></big><br></caption><tbody><tr>";
    for (const std::string& text : ExportHeaderTexts(kind, names, layout, true)) {
        head += "<th valign=\"bottom\" bgcolor=\"#EEEEEE\" align=\"center\"><big>";
        head += layout == kLayoutTransaction ? text
                                             : "\"" + ExportWriter::HtmlText(ExportWriter::ValidUtf8(text)) + "\"";
        head += "<br></big></th>";
    }
    head += "</tr>";
    if (!file.Write("\xFF\xFE", 2) || !file.Write(Utf8ToUtf16LE(head)) || !file.Flush()) {
        m_site.Failed("Could not write the export file " + path + ": " + file.LastError());
        file.Close();
        return false;
    }
    return true;
}

bool HtmlExport::Close() {
    OutputFile& file = m_file;
    if (!file.IsOpen()) return true;
    bool ok = file.Write(Utf8ToUtf16LE("</table></body></html>"));
    if (file.Close() && ok) return true;
    m_site.Failed("Could not write the export file " + m_strPartPath + ": " + file.LastError());
    return false;
}

}  // namespace velquor
