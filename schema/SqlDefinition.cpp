/*
 * Turns the text of CREATE TABLE, ALTER TABLE and single column definitions into plain structs,
 * and replays the parsed ALTER steps on a table definition held in memory. The Parse functions
 * tokenize the SQL and hand the tokens to a DefinitionReader, a recursive descent reader whose
 * methods share one cursor and one error text. CREATE fills a TableDefinition, whose unique keys
 * are first gathered by column name and then turned into column positions. ALTER yields a list of
 * AlterStep values that change nothing until ApplyAlterStep is run on them, in the order they were
 * written, because each step's positions depend on the columns left by the one before.
 */
#include "schema/SqlDefinition.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "platform/Text.h"
#include "schema/SqlTokens.h"

namespace velquor::sql {

// Expects the bare type name in either case, without length or attributes: "VARCHAR" gives Text,
// while "varchar(10)" matches nothing and gives Unknown. VARCHAR and VARBINARY share a family with
// the TEXT and BLOB kinds, apart from CHAR and BINARY; ColumnBody relies on that split when it
// fills in the implied length of 1.
TypeFamily FamilyOf(const std::string& type) {
    const std::string t = ToLowerAscii(type);
    if (t == "tinyint" || t == "smallint" || t == "mediumint" || t == "int" || t == "integer" || t == "bigint" ||
        t == "bool" || t == "boolean")
        return TypeFamily::Int;
    if (t == "decimal" || t == "numeric" || t == "newdecimal") return TypeFamily::Decimal;
    if (t == "float") return TypeFamily::Float;
    if (t == "double" || t == "double precision" || t == "real") return TypeFamily::Double;
    if (t == "bit") return TypeFamily::Bit;
    if (t == "date" || t == "newdate") return TypeFamily::Date;
    if (t == "datetime" || t == "datetime2") return TypeFamily::DateTime;
    if (t == "timestamp" || t == "timestamp2") return TypeFamily::Timestamp;
    if (t == "time" || t == "time2") return TypeFamily::Time;
    if (t == "year") return TypeFamily::Year;
    if (t == "char") return TypeFamily::Char;
    if (t == "varchar" || t == "text" || t == "tinytext" || t == "mediumtext" || t == "longtext" || t == "json")
        return TypeFamily::Text;
    if (t == "binary") return TypeFamily::Binary;
    if (t == "varbinary" || t == "blob" || t == "tinyblob" || t == "mediumblob" || t == "longblob") return TypeFamily::Blob;
    if (t == "enum") return TypeFamily::Enum;
    if (t == "set") return TypeFamily::Set;
    return TypeFamily::Unknown;
}

// ENUM and SET are left out here although their values read as text; IsTextFamily below counts
// them in and leaves the binary types out, so the two tests cannot stand in for each other.
bool IsTextOrBinaryType(const std::string& type) {
    const TypeFamily f = FamilyOf(type);
    return f == TypeFamily::Char || f == TypeFamily::Text || f == TypeFamily::Binary || f == TypeFamily::Blob;
}

// Reads a length written as a whole number or with a decimal point, dropping the fraction without
// rounding: "10" and "10.7" both give 10. A lone ".", a second point as in "1.2.3", other
// characters in the fraction or a value past UINT32_MAX give nullopt.
std::optional<std::uint32_t> DeclaredLength(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        text = text.substr(0, point);
        // With no digits before the point there is nothing for ParseUInt64 to read, so this form
        // is settled here; a point with no digits on either side is no number.
        if (text.empty()) return fraction.empty() ? std::nullopt : std::optional<std::uint32_t>(0);  // ".5"
    }
    const std::optional<std::uint64_t> n = ParseUInt64(text);
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// Works by exclusion: the engines listed do not undo rows on a rollback, and a name not on the
// list counts as transactional. That includes the empty engine of a table whose statement names
// none.
bool EngineIsTransactional(const std::string& engine) {
    static const char* const kKeepRows[] = {"myisam", "memory", "heap", "aria", "maria", "archive", "csv",
                                            "merge", "mrg_myisam", "blackhole", "federated", "federatedx",
                                            "connect", "spider", "sequence", "oqgraph", "sphinx"};
    const std::string e = ToLowerAscii(engine);
    for (const char* k : kKeepRows)
        if (e == k) return false;
    return true;
}

namespace {

// Decides whether BINARY after a column's type is read as the attribute that asks for a binary
// collation.
bool IsTextFamily(const std::string& type) {
    const TypeFamily f = FamilyOf(type);
    return f == TypeFamily::Char || f == TypeFamily::Text || f == TypeFamily::Enum || f == TypeFamily::Set;
}

// The token kind is part of the test, so a quoted identifier such as `primary` is a name here and
// does not match the keyword.
bool IsWord(const Token& t, std::string_view w) { return t.kind == TokKind::Word && EqualsNoCase(t.text, w); }
bool IsOp(const Token& t, std::string_view o) { return t.kind == TokKind::Op && t.text == o; }

// The reading methods follow one convention: Word and Op move the cursor when they match and leave
// it alone when they do not, so alternatives can be tried in turn. The larger methods return false
// through Fail and may leave the cursor and their output half way, after which the reader is of no
// further use.
class DefinitionReader {
public:
    DefinitionReader(const std::vector<Token>& t, std::string_view text) : m_t(t), m_text(text) {}
    // Holds the first failure and stays empty while reading succeeds.
    std::string m_error;

    // A look past the end yields the last token instead of running off the vector. This needs a
    // vector with at least one token, since size() - 1 wraps around on an empty one, and the loops
    // that run until End need that last token to be End in order to stop.
    const Token& Peek(std::size_t k = 0) const { return m_t[std::min(m_i + k, m_t.size() - 1)]; }
    // The returned reference points into the token vector, so it stays valid after the cursor has
    // moved on. At the last token the cursor stays where it is, and repeated calls return that
    // same token.
    const Token& Next() {
        const Token& t = Peek();
        // End is not counted, so that Written stops after the last real token.
        if (t.kind != TokKind::End) m_lastEnd = t.end;
        if (m_i + 1 < m_t.size()) ++m_i;
        return t;
    }
    // The statement's text from a token's start to the end of the last token read
    std::string Written(std::size_t from) const {
        // When nothing has been read since the given start, the end lies at or before it and the
        // result is empty; the test also keeps the subtraction from wrapping around.
        return from < m_lastEnd && m_lastEnd <= m_text.size() ? std::string(m_text.substr(from, m_lastEnd - from))
                                                              : std::string();
    }
    bool Word(std::string_view w) {
        if (!IsWord(Peek(), w)) return false;
        Next();
        return true;
    }
    bool Op(std::string_view o) {
        if (!IsOp(Peek(), o)) return false;
        Next();
        return true;
    }
    bool Fail(std::string why) {
        // The first message is kept, because it comes from the place nearest the cause and callers
        // further up may add their own while returning. The false result lets a caller fail and
        // return in one statement.
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }
    bool AtEnd() {
        // One closing semicolon is allowed; a second one or a further statement makes this false.
        Op(";");
        return Peek().kind == TokKind::End;
    }
    bool Name(std::string& out) {
        const Token& t = Peek();
        // An unquoted word is accepted whatever it is, keywords included, so callers must test for
        // the keywords they care about before they ask for a name.
        if (t.kind != TokKind::QuotedIdent && t.kind != TokKind::Word)
            return Fail("a name was expected at byte " + std::to_string(t.pos));
        out = t.text;
        Next();
        return true;
    }
    // The first name can be told to be a database only once the dot after it is seen. Without a
    // dot the database argument is left as the caller set it.
    bool QualifiedName(std::string& database, std::string& table) {
        std::string a;
        if (!Name(a)) return false;
        if (Op(".")) {
            database = a;
            return Name(table);
        }
        table = a;
        return true;
    }
    // Steps over one item up to the "," or ")" that ends it at this depth.
    void SkipItem() {
        // Depth keeps the commas inside parentheses from ending the item: in "KEY k (a, b), c INT"
        // the stop is at the comma before c. The token that ends the item is left unread, because
        // the caller's loop needs it to tell another item from the end of the list.
        int depth = 0;
        while (Peek().kind != TokKind::End) {
            if (depth == 0 && (IsOp(Peek(), ",") || IsOp(Peek(), ")"))) return;
            if (IsOp(Peek(), "(")) ++depth;
            if (IsOp(Peek(), ")")) --depth;
            Next();
        }
    }
    // ( a [(n)] [ASC|DESC], ... ): the key's column names
    bool KeyColumns(std::vector<std::string>& names) {
        if (!Op("(")) return Fail("a key without its column list");
        do {
            std::string n;
            // A key over an expression has no column name to record, so the statement is refused
            // instead of being read with a key missing.
            if (IsOp(Peek(), "(")) return Fail("a key over an expression");
            if (!Name(n)) return false;
            names.push_back(n);
            // The prefix length is passed over and not stored: "title(10) DESC" adds just "title".
            if (Op("(")) {
                while (Peek().kind != TokKind::End && !IsOp(Peek(), ")")) Next();
                if (!Op(")")) return Fail("a key part without its closing parenthesis");
            }
            if (!Word("asc")) Word("desc");
        } while (Op(","));
        return Op(")") || Fail("a key list without its closing parenthesis");
    }

    // name type [(args)] [attributes]
    bool Column(ColumnDefinition& c, std::string& length, bool& primary, bool& unique) {
        // The length is appended to and the two flags are only ever set to true further down, so
        // the caller passes an empty string and false flags.
        if (!Name(c.name)) return false;
        return ColumnBody(c, length, primary, unique);
    }

    // The type's name as the server resolves it: its synonyms (NATIONAL CHAR, NCHAR VARYING, LONG VARBINARY,
    // BOOL, ...) are the types the server stores, and a NATIONAL type is utf8.
    bool TypeName(ColumnDefinition& c, bool& boolean) {
        const Token& typeTok = Peek();
        if (typeTok.kind != TokKind::Word) return Fail("the column " + c.name + " has no type");
        c.type = ToLowerAscii(typeTok.text);
        Next();
        bool national = false;
        if (c.type == "national") {
            national = true;
            if (Peek().kind != TokKind::Word) return Fail("NATIONAL without a type in column " + c.name);
            c.type = ToLowerAscii(Next().text);
            if (c.type != "char" && c.type != "character" && c.type != "varchar")
                return Fail("NATIONAL " + c.type + " in column " + c.name + " is no character type");
        } else if (c.type == "nchar") {
            national = true;
            // NCHAR VARCHAR is settled here; NCHAR VARYING leaves "char" at this point and is
            // turned into varchar by the VARYING test below.
            c.type = Word("varchar") ? "varchar" : "char";
        } else if (c.type == "nvarchar") {
            national = true;
            c.type = "varchar";
        }
        // This is a starting value, which a CHARACTER SET attribute read later replaces.
        if (national) c.charset = "utf8";
        // The branch is empty because the condition has already read PRECISION, which would
        // otherwise be left in front of the length.
        if (c.type == "double" && Word("precision")) {
        } else if ((c.type == "character" || c.type == "char") && Word("varying")) {
            c.type = "varchar";
        } else if (c.type == "long") {
            // The comma expression reads VARCHAR when it is there and ignores the outcome, so LONG
            // and LONG VARCHAR both become mediumtext.
            c.type = Word("varbinary") ? "mediumblob" : (Word("varchar"), "mediumtext");
        }
        // Must be noted before the aliases are applied, since afterwards BOOL can no longer be
        // told from a TINYINT that was written as such, and ColumnBody gives the length 1 to the
        // former alone.
        boolean = c.type == "bool" || c.type == "boolean";
        static const std::pair<const char*, const char*> kAliases[] = {
            {"integer", "int"}, {"int4", "int"}, {"int8", "bigint"}, {"int2", "smallint"}, {"int1", "tinyint"},
            {"int3", "mediumint"}, {"middleint", "mediumint"}, {"dec", "decimal"}, {"numeric", "decimal"},
            {"fixed", "decimal"}, {"real", "double"}, {"float8", "double"}, {"float4", "float"},
            {"bool", "tinyint"}, {"boolean", "tinyint"}, {"character", "char"},
            {"geomcollection", "geometrycollection"}};
        // None of the replacement names is itself an alias, so running on after a match changes
        // nothing more.
        for (const auto& [from, to] : kAliases)
            if (c.type == from) c.type = to;
        return true;
    }

    // Reads what follows a column's name: type, length or members, then attributes in whatever
    // order they come. It stops in front of the comma or closing parenthesis that ends the column,
    // or at End. Keys are reported through the two flags because a column does not know its
    // table's key list.
    bool ColumnBody(ColumnDefinition& c, std::string& length, bool& primary, bool& unique) {
        bool boolean = false;
        if (!TypeName(c, boolean)) return false;
        if (Op("(")) {
            if (c.type == "enum" || c.type == "set") {
                do {
                    if (Peek().kind != TokKind::String) return Fail("an ENUM or SET member that is not a string");
                    c.members.push_back(Next().text);
                } while (Op(","));
            } else {
                while (Peek().kind == TokKind::Number || IsOp(Peek(), ",")) length += Next().text;
            }
            if (!Op(")")) return Fail("the type of column " + c.name + " is not closed");
        }
        if (boolean) length = "1";
        // The length's parts as the replay reads them
        {
            // Without a comma find gives npos, and the substr below then takes the whole text.
            const std::size_t comma = length.find(',');
            const std::string whole = length.substr(0, comma);
            // A length past the int's end is one of the BLOB and TEXT kinds, whose length changes nothing
            // here; a length or scale that no server takes is a damaged statement.
            if (!whole.empty()) {
                const std::optional<std::uint32_t> n = DeclaredLength(whole);
                if (!n) return Fail("the column " + c.name + " has the length \"" + length + "\"");
                // The length is held as an int, so LONGTEXT(4294967295) passes DeclaredLength and
                // is stored as INT_MAX, 2147483647.
                c.length = static_cast<int>(std::min<std::uint32_t>(*n, INT_MAX));
            }
            if (comma != std::string::npos) {
                const std::optional<int> n = ParseInt(std::string_view(length).substr(comma + 1));
                if (!n) return Fail("the column " + c.name + " has the length \"" + length + "\"");
                c.scale = *n;
            }
            const TypeFamily f = FamilyOf(c.type);
            // DECIMAL means (10,0) and DECIMAL(8) means (8,0). The text is rewritten too, so that
            // equal types end up with equal lengths however they were written: "DECIMAL" gives
            // "10,0".
            if (f == TypeFamily::Decimal) {
                if (whole.empty()) c.length = 10;
                if (comma == std::string::npos) c.scale = 0;
                length = std::to_string(c.length) + "," + std::to_string(c.scale);
            } else if ((f == TypeFamily::DateTime || f == TypeFamily::Timestamp || f == TypeFamily::Time)) {
                // For the time types the number in parentheses is the count of fractional digits,
                // so DATETIME(6) gets the scale 6 and a plain DATETIME the scale 0.
                c.scale = whole.empty() ? 0 : c.length;
            } else if (f == TypeFamily::Char || f == TypeFamily::Binary) {
                // CHAR and BINARY without a length hold one character or byte. The number is set
                // but the text stays empty, as the statement had it.
                if (whole.empty() && (c.type == "char" || c.type == "binary")) c.length = 1;
            } else if (f == TypeFamily::Bit && whole.empty()) {
                c.length = 1;
            }
        }
        // None stands for "no default named" while the attributes are read; the end of the method
        // turns it into Null where the column allows that.
        c.defaultKind = ColumnDefinition::DefaultKind::None;
        // SERIAL is shorthand the server expands, so its rows get ids like any AUTO_INCREMENT key
        if (c.type == "serial") {
            c.type = "bigint";
            c.isUnsigned = true;
            c.notNull = true;
            c.autoIncrement = true;
            unique = true;
        }
        bool nullSaid = false;
        // A closing parenthesis seen here belongs to the list around the column, because the
        // branches below read the parentheses of their own arguments to the end.
        while (Peek().kind != TokKind::End && !IsOp(Peek(), ",") && !IsOp(Peek(), ")")) {
            if (Word("unsigned")) {
                c.isUnsigned = true;
            } else if (Word("zerofill")) {
                // ZEROFILL makes a column unsigned even where UNSIGNED is not written.
                c.isUnsigned = true;
                c.zerofill = true;
            } else if (Word("signed")) {
            } else if (Word("not")) {
                if (!Word("null")) return Fail("NOT without NULL in column " + c.name);
                c.notNull = true;
                nullSaid = true;
            } else if (Word("null")) {
                nullSaid = true;
            } else if (Word("auto_increment")) {
                c.autoIncrement = true;
            } else if (Word("primary")) {
                Word("key");
                primary = true;
            } else if (Word("unique")) {
                Word("key");
                unique = true;
            } else if (Word("key")) {
                primary = true;  // KEY alone in a column definition means PRIMARY KEY
            } else if (IsWord(Peek(), "serial") && IsWord(Peek(1), "default") && IsWord(Peek(2), "value")) {
                // SERIAL DEFAULT VALUE: NOT NULL AUTO_INCREMENT UNIQUE
                Next(), Next(), Next();
                c.notNull = c.autoIncrement = unique = true;
            } else if (Word("default")) {
                // Looks past a sign to see whether a hex or bit literal follows. The start offset
                // is taken at the sign itself, so the sign is part of the text that is kept.
                const std::size_t sign = IsOp(Peek(), "-") || IsOp(Peek(), "+") ? 1 : 0;
                const bool literal = Peek(sign).kind == TokKind::HexString || Peek(sign).kind == TokKind::BitString;
                const std::size_t from = Peek().pos;
                if (!Default(c)) return false;
                // For these defaults the written text is kept next to defaultValue, which may hold
                // just a short form: DEFAULT (a + 1) has the value "(expression)" and the written
                // text "(a + 1)". Written must be called right after Default, while the last token
                // read is still the end of the default.
                if (literal || c.defaultKind == ColumnDefinition::DefaultKind::Expression)
                    c.defaultWritten = Written(from);
            } else if (Word("comment")) {
                if (Peek().kind == TokKind::String) c.comment = Next().text;
            } else if (Word("on")) {
                // ON UPDATE CURRENT_TIMESTAMP[(n)]; an inline REFERENCES' ON DELETE / ON UPDATE action is passed
                if (Word("update") && IsNowWord(Peek())) c.onUpdateNow = true;
                Next();
                if (Op("(")) SkipToClose();
            } else if (Word("generated") || IsWord(Peek(), "as")) {
                // GENERATED ALWAYS AS (expr) [VIRTUAL | STORED | PERSISTENT], or AS (expr)
                Word("always");
                if (!Word("as") || !Op("(")) return Fail("the generated column " + c.name + " has no expression");
                SkipToClose();
                c.generated = true;
            } else if (Op("(")) {
                SkipToClose();
            } else if (Word("collate")) {
                // How the column's texts compare: a condition on it and its unique keys depend on it
                c.collate = ToLowerAscii(Next().text);
            } else if (Word("charset") || ((Word("character") || Word("char")) && Word("set"))) {
                c.charset = ToLowerAscii(Next().text);
            } else if (IsTextFamily(c.type) && Word("binary")) {
                c.binaryCollation = true;
            } else if (Word("ascii")) {
                c.charset = "latin1";
            } else if (Word("unicode")) {
                c.charset = "ucs2";
            } else {
                Next();  // COLUMN_FORMAT, STORAGE and other options: nothing the rows depend on
            }
        }
        // Has to come before the default is settled below, or a PRIMARY KEY column would be given
        // an implied DEFAULT NULL.
        if (primary) c.notNull = true;
        // COLLATE wins over the character set. With neither, the collation stays empty, which is
        // the sign by which Create later gives the column its table's default.
        c.collation = !c.collate.empty() ? c.collate : c.charset;
        // For example, CHARACTER SET latin1 BINARY gives "latin1_bin".
        if (c.binaryCollation && c.collate.empty() && !c.charset.empty()) c.collation = c.charset + "_bin";
        // A nullable column that names no default has DEFAULT NULL. NOT NULL, AUTO_INCREMENT and
        // generated columns keep None, so a missing value can be told from a null one.
        if (c.defaultKind == ColumnDefinition::DefaultKind::None && !c.notNull && !c.autoIncrement && !c.generated)
            c.defaultKind = ColumnDefinition::DefaultKind::Null;
        (void)nullSaid;
        return true;
    }

    // Called after the opening parenthesis has been read, hence the depth of 1, and reads the
    // matching closing one as well. In "(a, (b))" the inner pair takes the depth to 2 and back.
    // Missing parentheses are not reported here: the loop just stops at End.
    void SkipToClose() {
        int depth = 1;
        while (Peek().kind != TokKind::End && depth > 0) {
            if (IsOp(Peek(), "(")) ++depth;
            if (IsOp(Peek(), ")")) --depth;
            Next();
        }
    }

    // Reads one default value after the word DEFAULT. Value means that defaultValue holds the
    // constant itself; Expression means that it holds a normalized spelling, with the caller
    // keeping the original text.
    bool Default(ColumnDefinition& c) {
        bool negative = false;
        if (Op("-")) negative = true;
        else Op("+");
        const Token t = Peek();
        switch (t.kind) {
            case TokKind::String: {
                Next();
                std::string text = t.text;
                while (Peek().kind == TokKind::String) text += Next().text;  // 'a' 'b' is one string
                c.defaultKind = ColumnDefinition::DefaultKind::Value;
                c.defaultValue = std::move(text);
                return true;
            }
            case TokKind::Number:
                Next();
                c.defaultKind = ColumnDefinition::DefaultKind::Value;
                // A minus is put back in front of the number, while a plus has been read and
                // dropped: "+5" gives "5" and "-5" gives "-5".
                c.defaultValue = (negative ? "-" : "") + t.text;
                return true;
            case TokKind::HexString:
                Next();
                c.defaultKind = ColumnDefinition::DefaultKind::Value;
                c.defaultValue = t.text;
                return true;
            case TokKind::BitString: {
                Next();
                std::string bits;
                // Spells out the token's bytes with the highest bit first, eight digits to a byte,
                // so a single byte of value 5 becomes b'00000101'.
                for (unsigned char byte : t.text)
                    for (int b = 7; b >= 0; --b) bits += (byte >> b) & 1 ? '1' : '0';
                c.defaultKind = ColumnDefinition::DefaultKind::Expression;
                c.defaultValue = "b'" + bits + "'";
                return true;
            }
            case TokKind::Word: {
                const std::string w = ToLowerAscii(t.text);
                Next();
                if (w == "null") {
                    c.defaultKind = ColumnDefinition::DefaultKind::Null;
                    return true;
                }
                // The two words are constants for 1 and 0, so they are stored as numbers and not
                // as expressions.
                if (w == "true" || w == "false") {
                    c.defaultKind = ColumnDefinition::DefaultKind::Value;
                    c.defaultValue = w == "true" ? "1" : "0";
                    return true;
                }
                if (w == "current_timestamp" || w == "now" || w == "localtime" || w == "localtimestamp") {
                    // The synonyms are folded into one spelling and a precision is passed over, so
                    // NOW(6) has the value "current_timestamp"; the digits survive in
                    // defaultWritten.
                    if (Op("(")) SkipToClose();
                    c.defaultKind = ColumnDefinition::DefaultKind::Expression;
                    c.defaultValue = "current_timestamp";
                    return true;
                }
                // A character set introducer before a string
                if ((w == "n" || (w.size() > 1 && w[0] == '_')) && Peek().kind == TokKind::String) return Default(c);
                // A function's value (uuid(), curdate(), ...): the row that needs it cannot be told here, the
                // definition can
                if (Op("(")) {
                    SkipToClose();
                    c.defaultKind = ColumnDefinition::DefaultKind::Expression;
                    c.defaultValue = w + "()";
                    return true;
                }
                // A word the server takes for a function without parentheses (MariaDB's CURRENT_DATE, ...)
                c.defaultKind = ColumnDefinition::DefaultKind::Expression;
                c.defaultValue = w;
                return true;
            }
            case TokKind::Op:
                if (t.text == "(") {
                    // DEFAULT (expression)
                    Next();
                    SkipToClose();
                    c.defaultKind = ColumnDefinition::DefaultKind::Expression;
                    c.defaultValue = "(expression)";
                    return true;
                }
                // An operator other than an opening parenthesis cannot start a default and fails
                // like the remaining token kinds.
                [[fallthrough]];
            default:
                return Fail("the default of column " + c.name + " is not understood");
        }
    }

    // Takes the same spellings that Default folds into "current_timestamp"; a word added to one
    // list belongs in the other.
    static bool IsNowWord(const Token& t) {
        return IsWord(t, "current_timestamp") || IsWord(t, "now") || IsWord(t, "localtime") ||
               IsWord(t, "localtimestamp");
    }

    // After FOREIGN: KEY [name] (columns) REFERENCES [db.]parent (columns) [MATCH ...] [ON DELETE action]
    // [ON UPDATE action]
    bool ForeignKeyItem(ForeignKey& fk) {
        if (!Word("key")) return Fail("FOREIGN without KEY");
        // The name is optional, and what is not a parenthesis here is taken for it. It is not
        // stored.
        if (!IsOp(Peek(), "(")) Next();  // the key's name
        if (!KeyColumns(fk.columns)) return false;
        if (!Word("references")) return Fail("a foreign key without REFERENCES");
        if (!QualifiedName(fk.parentDatabase, fk.parentTable)) return false;
        // The parent's column list may be left out, in which case parentColumns stays empty.
        if (IsOp(Peek(), "(") && !KeyColumns(fk.parentColumns)) return false;
        while (Peek().kind != TokKind::End && !IsOp(Peek(), ",") && !IsOp(Peek(), ")")) {
            if (Word("match")) {
                Next();
            } else if (Word("on")) {
                // DELETE is tried first and UPDATE only if that fails, so one of the two words at
                // most is read and the pointer says where the action goes.
                std::string* action = Word("delete") ? &fk.onDelete : Word("update") ? &fk.onUpdate : nullptr;
                if (!action) return Fail("ON in a foreign key is not followed by DELETE or UPDATE");
                std::string a = ToLowerAscii(Next().text);
                // SET NULL, SET DEFAULT and NO ACTION are two words and are stored with one space
                // between them, as in "set null"; CASCADE and RESTRICT stand alone.
                if ((a == "set" || a == "no") && Peek().kind == TokKind::Word) a += " " + ToLowerAscii(Next().text);
                *action = a;
            } else {
                Next();
            }
        }
        return true;
    }

    // Column names compare without regard to case, as they do on the server; -1 means there is no
    // such column.
    int IndexOf(const TableDefinition& d, const std::string& name) const {
        for (std::size_t i = 0; i < d.columns.size(); ++i)
            if (EqualsNoCase(d.columns[i].name, name)) return static_cast<int>(i);
        return -1;
    }

    // Reads the statement in three stages: the head up to the table's name, the items between the
    // parentheses, and the table options. Key columns are looked up after the second stage, and
    // table defaults are handed to the columns after the third, since both can be written later
    // than what they refer to.
    bool Create(TableDefinition& d) {
        if (!Word("create")) return Fail("not a CREATE statement");
        while (Word("or")) {
            if (!Word("replace")) return Fail("CREATE OR without REPLACE");
        }
        Word("temporary");
        if (!Word("table")) return Fail("not a CREATE TABLE statement");
        if (Word("if")) {
            if (!(Word("not") && Word("exists"))) return Fail("IF without NOT EXISTS");
            d.ifNotExists = true;
        }
        if (!QualifiedName(d.database, d.table)) return false;
        // A parenthesis may also open a query or (LIKE other), neither of which lists columns. The
        // words are matched unquoted, so a column named `like` in backticks is still read as a
        // column.
        if (!Op("(") || IsWord(Peek(), "select") || IsWord(Peek(), "like") || IsOp(Peek(), "("))
            return Fail("CREATE TABLE without a column list");
        // The unique keys by their columns' names, the primary key first when there is one, with their names
        std::vector<std::vector<std::string>> keys;
        std::vector<std::string> keyNames;
        // Keeps keys and keyNames in step: both get one entry per call, at the same place. It
        // needs at least one column for the name of an unnamed key; KeyColumns gives at least one
        // on success, and the keys made from a column's attributes have exactly one.
        auto addKey = [&](std::vector<std::string> columns, std::string name, bool primary) {
            if (primary) {
                keys.insert(keys.begin(), std::move(columns));
                keyNames.insert(keyNames.begin(), "PRIMARY");
                return;
            }
            // An unnamed key takes its first column's name, numbered from _2 when a key has that name already
            auto taken = [&](const std::string& n) {
                return std::any_of(keyNames.begin(), keyNames.end(), [&](const std::string& k) { return EqualsNoCase(k, n); });
            };
            if (name.empty()) {
                name = columns.front();
                // PRIMARY is reserved for the primary key, so an unnamed key on a column called
                // primary is named primary_2, even if no primary key has been read.
                for (int k = 2; taken(name) || EqualsNoCase(name, "PRIMARY"); ++k) name = columns.front() + "_" + std::to_string(k);
            }
            keys.push_back(std::move(columns));
            keyNames.push_back(std::move(name));
        };
        bool primaryNamed = false;
        do {
            std::string constraint;  // CONSTRAINT name: the name of a key that names none itself
            if (Word("constraint")) {
                // The name after CONSTRAINT may be missing, so a word that starts the constraint
                // itself is not taken for one.
                if (!IsWord(Peek(), "primary") && !IsWord(Peek(), "unique") && !IsWord(Peek(), "foreign") &&
                    !IsWord(Peek(), "check"))
                    constraint = Next().text;
            }
            // What follows CONSTRAINT [name] decides the item
            const Token& t = Peek();
            if (Word("foreign")) {
                ForeignKey fk;
                if (!ForeignKeyItem(fk)) return false;
                d.foreignKeys.push_back(std::move(fk));
                SkipItem();
            } else if (Word("primary")) {
                Word("key");
                if (!IsOp(Peek(), "(") && !IsWord(Peek(), "using")) Next();  // a name, which the server ignores
                if (Word("using")) Next();
                std::vector<std::string> names;
                if (!KeyColumns(names)) return false;
                addKey(std::move(names), "", true);
                primaryNamed = true;
                // Passes what may follow the column list, such as USING BTREE or a comment, up to
                // the end of the item.
                SkipItem();
            } else if (Word("unique")) {
                if (!Word("key")) Word("index");
                std::string name = constraint;
                // A name given after UNIQUE KEY replaces the one given after CONSTRAINT.
                if (!IsOp(Peek(), "(") && !IsWord(Peek(), "using")) name = Next().text;
                if (Word("using")) Next();
                std::vector<std::string> names;
                if (!KeyColumns(names)) return false;
                addKey(std::move(names), std::move(name), false);
                SkipItem();
            } else if (IsWord(t, "key") || IsWord(t, "index") || IsWord(t, "fulltext") || IsWord(t, "spatial") ||
                       IsWord(t, "check") || IsWord(t, "period")) {
                SkipItem();
            } else {
                ColumnDefinition c;
                std::string length;
                bool primary = false, unique = false;
                if (!Column(c, length, primary, unique)) return false;
                if (IndexOf(d, c.name) >= 0) return Fail("Duplicate column name '" + c.name + "'");
                // A column's PRIMARY KEY, KEY, UNIQUE or SERIAL is a key of that column
                if (primary) {
                    addKey({c.name}, "", true);
                    primaryNamed = true;
                }
                // Tested apart from the primary flag: a column with both PRIMARY KEY and UNIQUE
                // adds two keys.
                if (unique) addKey({c.name}, "", false);
                d.columns.push_back(std::move(c));
                // lengths runs parallel to columns, entry for entry; ApplyAlterStep inserts into
                // and erases from both at the same position.
                d.lengths.push_back(length);
            }
        } while (Op(","));
        if (!Op(")")) return Fail("the column list is not closed at byte " + std::to_string(Peek().pos));
        if (d.columns.empty()) return Fail("CREATE TABLE without columns");
        d.hasPrimaryKey = primaryNamed;
        // Names are turned into positions here and not while the items are read, since a key may
        // be written before its columns: in "(PRIMARY KEY (id), a INT, id INT)" the key becomes
        // {1}.
        for (const auto& k : keys) {
            std::vector<int> pos;
            for (const std::string& n : k) {
                const int i = IndexOf(d, n);
                if (i < 0) return Fail("Key column '" + n + "' doesn't exist in table");
                pos.push_back(i);
            }
            d.uniqueKeys.push_back(std::move(pos));
        }
        d.uniqueKeyNames = std::move(keyNames);
        // A primary key's columns are NOT NULL, and so have no default unless they name one
        if (d.hasPrimaryKey)
            for (int i : d.uniqueKeys.front()) {
                ColumnDefinition& c = d.columns[static_cast<std::size_t>(i)];
                c.notNull = true;
                // ColumnBody gave a nullable column DEFAULT NULL without seeing a PRIMARY KEY
                // (...) written as an item of its own. That implied default is taken back here,
                // while DEFAULT 0 and the like stay.
                if (c.defaultKind == ColumnDefinition::DefaultKind::Null) c.defaultKind = ColumnDefinition::DefaultKind::None;
            }
        // The table's options: [DEFAULT] CHARSET / CHARACTER SET / COLLATE [=] name give the columns that name
        // none theirs (a COLLATE before the character set that follows it)
        std::string tableCharset, tableCollation;
        while (Peek().kind != TokKind::End) {
            // ... [AS] SELECT: the options end where the query begins
            if (IsWord(Peek(), "select") || IsWord(Peek(), "as") || IsWord(Peek(), "ignore") ||
                IsWord(Peek(), "replace"))
                break;
            // The first ENGINE counts, and a later one is passed over as an unknown option. The
            // same holds for AUTO_INCREMENT once a value above 0 is stored, while a later COLLATE
            // or CHARSET replaces an earlier one.
            if (d.engine.empty() && Word("engine")) {
                Op("=");
                d.engine = ToLowerAscii(Next().text);
            } else if (d.autoIncrementStart == 0 && Word("auto_increment")) {
                Op("=");
                if (Peek().kind == TokKind::Number) d.autoIncrementStart = ParseUInt64(Next().text).value_or(0);
            } else if (Word("collate")) {
                Op("=");
                tableCollation = ToLowerAscii(Next().text);
            } else if (Word("charset") || (Word("character") && Word("set"))) {
                Op("=");
                tableCharset = ToLowerAscii(Next().text);
            } else {
                // Other options are passed one token at a time. Words inside a COMMENT string
                // cannot be mistaken for options, as the string is a single token of another kind.
                Next();
            }
        }
        // Without a CHARSET option the character set is taken from the collation's name up to its
        // first underscore: "utf8mb4_general_ci" gives "utf8mb4". "binary" is both a collation and
        // a character set and is used whole.
        d.charset = !tableCharset.empty()                            ? tableCharset
                    : tableCollation.empty() || tableCollation == "binary" ? tableCollation
                                                                           : tableCollation.substr(0, tableCollation.find('_'));
        const std::string& tableDefault = !tableCollation.empty() ? tableCollation : tableCharset;
        // Columns with a character set or collation of their own are left alone. The rest take the
        // table's default, numeric ones included; a BINARY text column in a latin1 table gets
        // "latin1_bin".
        if (!tableDefault.empty())
            for (ColumnDefinition& c : d.columns)
                if (c.collation.empty()) c.collation = c.binaryCollation && !d.charset.empty() ? d.charset + "_bin" : tableDefault;
        return true;
    }

    // The ALTER TABLE changes that touch no column: table options, RENAME TO, DISABLE / ENABLE KEYS, ...
    bool AlterOption(AlterStep& s) {
        // Returns true once a change has been read into the step. False means the cursor has not
        // moved, which Alter needs in order to try ADD and DROP on the same token.
        if (Word("engine")) {
            Op("=");
            s.kind = AlterStep::Kind::TableOption;
            s.engine = ToLowerAscii(Next().text);
            return true;
        }
        if (Word("auto_increment")) {
            Op("=");
            s.kind = AlterStep::Kind::TableOption;
            if (Peek().kind == TokKind::Number) s.autoIncrement = ParseUInt64(Next().text).value_or(0);
            return true;
        }
        // Renaming a column or an index is left unread here, so Alter comes to its last branch and
        // refuses it.
        if (IsWord(Peek(), "rename") && !IsWord(Peek(1), "column") && !IsWord(Peek(1), "index") &&
            !IsWord(Peek(1), "key")) {
            Next();
            if (!Word("to")) Word("as");
            std::string db, name;
            QualifiedName(db, name);
            s.kind = AlterStep::Kind::NoRows;
            return true;
        }
        if ((IsWord(Peek(), "disable") || IsWord(Peek(), "enable")) && IsWord(Peek(1), "keys")) {
            Next();
            Next();
            s.kind = AlterStep::Kind::NoRows;
            return true;
        }
        if (IsWord(Peek(), "comment") || IsWord(Peek(), "row_format") || IsWord(Peek(), "key_block_size") ||
            IsWord(Peek(), "stats_persistent") || IsWord(Peek(), "pack_keys") || IsWord(Peek(), "checksum") ||
            IsWord(Peek(), "algorithm") || IsWord(Peek(), "lock") || IsWord(Peek(), "force")) {
            // Reads the option's word, an equals sign if there is one, and a single token as its
            // value. FORCE has no value, and the test below keeps the comma after it for Alter's
            // loop.
            Next();
            Op("=");
            if (Peek().kind != TokKind::End && !IsOp(Peek(), ",")) Next();
            s.kind = AlterStep::Kind::NoRows;
            return true;
        }
        return false;
    }

    // Turns the comma separated changes into steps in their written order. A change that cannot be
    // followed fails the whole statement, since skipping it would leave later steps working on the
    // wrong columns. FIRST and AFTER have been removed from the tokens before this runs.
    bool Alter(std::string& database, std::string& table, std::vector<AlterStep>& steps) {
        if (!Word("alter")) return Fail("not an ALTER statement");
        Word("online");
        Word("ignore");
        if (!Word("table")) return Fail("not an ALTER TABLE statement");
        if (!QualifiedName(database, table)) return false;
        do {
            AlterStep s;
            if (AlterOption(s)) {
                steps.push_back(std::move(s));
                // In a do-while loop, continue goes on to the condition at the bottom, and that is
                // where the comma before the next change is read.
                continue;
            }
            if (Word("add")) {
                if (Word("constraint")) {
                    if (!IsWord(Peek(), "primary") && !IsWord(Peek(), "unique") && !IsWord(Peek(), "foreign") &&
                        !IsWord(Peek(), "check"))
                        Next();  // its name
                }
                if (IsWord(Peek(), "primary") || IsWord(Peek(), "unique")) {
                    s.kind = AlterStep::Kind::AddKey;
                    // Reads PRIMARY when it is there and records the answer at the same time;
                    // otherwise the next line reads UNIQUE.
                    s.primary = Word("primary");
                    if (!s.primary) Word("unique");
                    if (!Word("key")) Word("index");
                    if (!IsOp(Peek(), "(") && !IsWord(Peek(), "using")) Next();  // the key's name
                    if (Word("using")) Next();
                    if (!KeyColumns(s.keyColumns)) return false;
                    SkipItem();
                    steps.push_back(std::move(s));
                    continue;
                }
                if (IsWord(Peek(), "key") || IsWord(Peek(), "index") || IsWord(Peek(), "fulltext") ||
                    IsWord(Peek(), "spatial") || IsWord(Peek(), "foreign") || IsWord(Peek(), "check")) {
                    // A plain index, a foreign key or a check: the rows stay as they are
                    s.kind = AlterStep::Kind::NoRows;
                    SkipItem();
                    steps.push_back(std::move(s));
                    continue;
                }
                Word("column");
                // ADD (a INT, b INT) would need several steps for one change, so it is refused.
                if (IsOp(Peek(), "(")) return Fail("it adds several columns at once");
                if (Word("if") && !(Word("not") && Word("exists"))) return Fail("IF without NOT EXISTS");
                bool primary = false, unique = false;
                s.kind = AlterStep::Kind::AddColumn;
                if (!Column(s.column, s.length, primary, unique)) return false;
                // A step carries either a column or a key, so a column that brings its own key
                // cannot be expressed as one step and is refused.
                if (primary || unique) return Fail("it adds a key");
                // Column() stops before FIRST / AFTER only when they are not read as attributes
            } else if (Word("drop")) {
                if (IsWord(Peek(), "index") || IsWord(Peek(), "foreign") || IsWord(Peek(), "check") ||
                    IsWord(Peek(), "constraint")) {
                    // An index, a foreign key or a check goes: no row changes (a unique index that goes only lets
                    // later rows in, which the server's own log then shows)
                    s.kind = AlterStep::Kind::NoRows;
                    SkipItem();
                    steps.push_back(std::move(s));
                    continue;
                }
                // DROP KEY may remove a unique key by its name. It is refused together with DROP
                // PRIMARY KEY, while DROP INDEX is taken above as a change without effect on the
                // rows.
                if (IsWord(Peek(), "primary") || IsWord(Peek(), "key")) return Fail("it drops a key");
                Word("column");
                if (Word("if") && !Word("exists")) return Fail("IF without EXISTS");
                s.kind = AlterStep::Kind::DropColumn;
                if (!Name(s.name)) return false;
            } else {
                return Fail("it changes the table in a way the replay does not follow (" + Peek().text + ")");
            }
            steps.push_back(std::move(s));
            // Table options may follow one another without commas
        } while (Op(",") || IsWord(Peek(), "engine") || IsWord(Peek(), "auto_increment") || IsWord(Peek(), "comment") ||
                 IsWord(Peek(), "row_format") || IsWord(Peek(), "algorithm") || IsWord(Peek(), "lock"));
        // Text left over after the last change means that the statement was not fully read, so it
        // fails instead of giving a partial list of steps.
        if (!AtEnd()) return Fail("\"" + Peek().text + "\" is not understood at byte " + std::to_string(Peek().pos));
        return true;
    }

private:
    // The tokens and the text are borrowed, not copied, so both must outlive the reader.
    const std::vector<Token>& m_t;
    std::string_view m_text;
    // Index of the next token to read; Next keeps it within the vector.
    std::size_t m_i = 0;
    // Byte offset just past the last token read, and 0 before the first one.
    std::size_t m_lastEnd = 0;
};

}  // namespace

// Clears the result before reading. After a failure it may be partly filled and only the error is
// of use. Reading stops where an AS or SELECT begins, so a query after the options is accepted
// unread.
bool ParseCreateTableDefinition(std::string_view sql, TableDefinition& out, std::string& error) {
    out = TableDefinition();
    std::vector<Token> tokens;
    if (!Tokenize(sql, tokens, error)) return false;
    DefinitionReader r(tokens, sql);
    if (!r.Create(out)) {
        error = r.m_error;
        return false;
    }
    return true;
}

bool ParseColumnDefinition(const std::string& name, std::string_view definition, ColumnDefinition& out,
                           std::string& length, bool& primary, bool& unique, std::string& error) {
    out = ColumnDefinition();
    length.clear();
    primary = unique = false;
    std::vector<Token> tokens;
    if (!Tokenize(definition, tokens, error)) return false;
    DefinitionReader r(tokens, definition);
    // Set after the reset above and before reading, because the definition does not contain the
    // name and the error messages quote it.
    out.name = name;
    // ColumnBody also stops at a comma or closing parenthesis, so AtEnd is needed to refuse text
    // behind the definition. In that case the reader has no message of its own, and the general
    // one is used.
    if (!r.ColumnBody(out, length, primary, unique) || !r.AtEnd()) {
        error = !r.m_error.empty() ? r.m_error : "the definition of column " + name + " is not understood";
        return false;
    }
    return true;
}

// Works in three passes: takes FIRST and AFTER out of the tokens, reads the remaining changes,
// then puts each placement back on its step. After a failure the list of steps may be partly
// filled.
bool ParseAlterTable(std::string_view sql, std::string& database, std::string& table, std::vector<AlterStep>& steps,
                     std::string& error) {
    steps.clear();
    std::vector<Token> tokens;
    if (!Tokenize(sql, tokens, error)) return false;
    // FIRST and AFTER name end a column definition; the column reader would take them for attributes
    std::vector<Token> cut;
    std::vector<std::pair<std::size_t, std::pair<bool, std::string>>> places;  // step index -> placement
    std::size_t steps_seen = 0;
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (IsOp(t, "(")) ++depth;
        if (IsOp(t, ")")) --depth;
        // Counts commas outside parentheses, which gives the index of the change being read; the
        // comma in DECIMAL(10,2) lies at depth 1 and is not counted. In "ADD a INT FIRST, ADD b
        // INT AFTER a" the places are {0, first} and {1, after a}.
        if (depth == 0 && IsOp(t, ",")) ++steps_seen;
        if (depth == 0 && IsWord(t, "first")) {
            places.push_back({steps_seen, {true, ""}});
            continue;
        }
        if (depth == 0 && IsWord(t, "after") && i + 1 < tokens.size() &&
            (tokens[i + 1].kind == TokKind::Word || tokens[i + 1].kind == TokKind::QuotedIdent)) {
            places.push_back({steps_seen, {false, tokens[i + 1].text}});
            // Passes the name as well, so that neither AFTER nor its column reaches the reader.
            ++i;
            continue;
        }
        cut.push_back(t);
    }
    // The tokens left over still carry their offsets into the full statement, so error positions
    // and the text cut out by Written stay right although some tokens are gone.
    DefinitionReader r(cut, sql);
    if (!r.Alter(database, table, steps)) {
        error = r.m_error;
        return false;
    }
    for (const auto& [at, place] : places) {
        // A placement is accepted on an added column alone.
        if (at >= steps.size() || steps[at].kind != AlterStep::Kind::AddColumn) {
            error = "it moves a column";
            return false;
        }
        steps[at].first = place.first;
        steps[at].after = place.second;
    }
    return true;
}

// Returns the position at which a column was added or removed, 0 for steps that move no column,
// and -1 with an error text on failure. As 0 is also the position of the first column, the caller
// has to look at the step's kind. The checks come before the changes in each branch, so a failed
// step leaves the definition as it was.
int ApplyAlterStep(TableDefinition& def, const AlterStep& step, std::string& error) {
    auto indexOf = [&](const std::string& n) {
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (EqualsNoCase(def.columns[i].name, n)) return static_cast<int>(i);
        return -1;
    };
    if (step.kind == AlterStep::Kind::NoRows) return 0;
    if (step.kind == AlterStep::Kind::TableOption) {
        // An empty engine or a value of 0 means that the step did not name that option, so the
        // present setting stays.
        if (!step.engine.empty()) def.engine = step.engine;
        if (step.autoIncrement > 0) def.autoIncrementStart = step.autoIncrement;
        return 0;
    }
    if (step.kind == AlterStep::Kind::AddKey) {
        std::vector<int> key;
        for (const std::string& n : step.keyColumns) {
            const int at = indexOf(n);
            if (at < 0) {
                error = "Key column '" + n + "' doesn't exist in table";
                return -1;
            }
            key.push_back(at);
        }
        if (step.primary) {
            if (def.hasPrimaryKey) {
                error = "Multiple primary key defined";
                return -1;
            }
            // Goes to the front, because the primary key is expected to be the first of the unique
            // keys; the other unique keys are appended.
            def.uniqueKeys.insert(def.uniqueKeys.begin(), key);
            def.hasPrimaryKey = true;
            for (int i : key) {
                ColumnDefinition& c = def.columns[static_cast<std::size_t>(i)];
                c.notNull = true;
                // As in Create, the implied DEFAULT NULL of a column that has just become NOT NULL
                // is taken back.
                if (c.defaultKind == ColumnDefinition::DefaultKind::Null) c.defaultKind = ColumnDefinition::DefaultKind::None;
            }
        } else {
            def.uniqueKeys.push_back(key);
        }
        return 0;
    }
    if (step.kind == AlterStep::Kind::DropColumn) {
        const int at = indexOf(step.name);
        if (at < 0) {
            error = "Can't DROP COLUMN `" + step.name + "`; check that it exists";
            return -1;
        }
        if (def.columns.size() == 1) {
            error = "You can't delete all columns with ALTER TABLE";
            return -1;
        }
        def.columns.erase(def.columns.begin() + at);
        def.lengths.erase(def.lengths.begin() + at);
        for (std::size_t k = 0; k < def.uniqueKeys.size();) {
            auto& key = def.uniqueKeys[k];
            // Takes the column out of the key and then closes the gap in the positions behind it:
            // dropping position 1 turns the key {0, 1, 3} into {0, 2}. A key that still has
            // columns goes on with the ones left.
            std::erase(key, at);
            for (int& p : key)
                if (p > at) --p;
            if (key.empty()) {
                // Must be looked at before the erase, while index 0 is still the primary key. Once
                // the flag is cleared, the next key that moves to index 0 is not mistaken for it.
                // k does not advance in this branch, since the following key now stands at the
                // same index.
                if (k == 0 && def.hasPrimaryKey) def.hasPrimaryKey = false;
                def.uniqueKeys.erase(def.uniqueKeys.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        return at;
    }
    // What is left at this point is handled as an added column.
    if (indexOf(step.column.name) >= 0) {
        error = "Duplicate column name '" + step.column.name + "'";
        return -1;
    }
    // A new column goes to the end unless it is placed: FIRST gives 0, and AFTER gives the
    // position behind the named column, which is looked up among the columns as they stand before
    // this step.
    int at = static_cast<int>(def.columns.size());
    if (step.first) at = 0;
    if (!step.after.empty()) {
        const int a = indexOf(step.after);
        if (a < 0) {
            error = "Unknown column '" + step.after + "' in 'table'";
            return -1;
        }
        at = a + 1;
    }
    def.columns.insert(def.columns.begin() + at, step.column);
    def.lengths.insert(def.lengths.begin() + at, step.length);
    // Key positions at or behind the new column move up by one: a column inserted at 1 turns the
    // key {0, 1} into {0, 2}, so the key still names the same columns.
    for (auto& key : def.uniqueKeys)
        for (int& p : key)
            if (p >= at) ++p;
    return at;
}

}  // namespace velquor::sql
