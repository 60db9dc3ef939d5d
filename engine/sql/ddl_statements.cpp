/*
 * Parses and runs the SQL statements that create, alter, rename, drop and truncate tables, create
 * and drop indexes, and start, commit or roll back transactions. Parse walks the lexer's tokens
 * through the shared current Token and stores what it finds in the command's fields; ExecSQL later
 * opens a table component and applies those fields, so Parse has to run first. Table elements
 * become column definitions in SQLFieldDefs and index records in Indexes. A column definition
 * keeps apart what was written and what was not, so the same overlay serves a new column and a
 * changed one. RegisterDDLStatements ties each statement kind to the factory of its command.
 */
#include "engine/sql/ddl_statements.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/typed_value.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <utility>

namespace engine {

using enum TTokenType;
using enum TReservedWord;
using enum TDIZAdvancedFieldType;

namespace {

// This text takes a line and a column but no token text, so it is thrown directly with those two
// numbers. The texts with '%s' go through RaiseAtToken or get the token text in their argument
// list.
constexpr std::string_view UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr std::string_view UnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr std::string_view FieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
constexpr std::string_view ParenOrCommaExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
constexpr std::string_view IndexKeywordExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view IndexNameExpected = "index name expected, but '%s' found at line %d, column %d";
constexpr std::string_view QuotedPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";

[[noreturn]] void RaiseBlank(int32_t code)
{
    throw EDIZException(code, "Blank SQL command");
}

std::string MessageOf(const std::exception& e)
{
    return e.what();
}

// The first row of the SQL type table with this name (upper-cased).
bool FindSQLType(const std::string& name, TDIZAdvancedFieldType& type)
{
    // The argument alone is upper-cased, so the SqlName entries of the table must be in upper case
    // to be found. When nothing matches, type keeps the caller's value.
    const std::string upper = rtl::UpperCase(name);
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (row.SqlName == upper) {
            type = row.AdvancedFieldType;
            return true;
        }
    return false;
}

bool NeedsSize(TDIZAdvancedFieldType type)
{
    // A GUID counts as a string or bytes type but is written without a length. ParseColumnType
    // then leaves a "(" after it unread, and ParseColumnOptions refuses it.
    return IsStringOrBytesAdvancedFieldType(type) && type != aftGuid;
}

// The width an AUTOINC column gets from a type name in its options.
bool AutoincWidth(TDIZAdvancedFieldType type, TDIZAdvancedFieldType& width)
{
    // A plain integer type is mapped to the counter type of the same width, so LARGEINT gives
    // aftAutoIncLargeint. A type that is already a counter type passes through unchanged in the
    // default branch. On false, width is not touched.
    switch (type) {
    case aftShortint:
        width = aftAutoIncShortint;
        return true;
    case aftSmallint:
        width = aftAutoIncSmallint;
        return true;
    case aftInteger:
        width = aftAutoInc;
        return true;
    case aftLargeint:
        width = aftAutoIncLargeint;
        return true;
    case aftByte:
        width = aftAutoIncByte;
        return true;
    case aftWord:
        width = aftAutoIncWord;
        return true;
    case aftCardinal:
        width = aftAutoIncCardinal;
        return true;
    default:
        if (IsAutoincAdvancedFieldType(type)) {
            width = type;
            return true;
        }
        return false;
    }
}

bool IsComputedDefaultWord(const std::string& text)
{
    // ParseDefault stores these words as bare upper-case text and does not evaluate them, so a
    // column default of NOW stays the word and does not become the time at which the statement was
    // parsed.
    const std::string upper = rtl::UpperCase(text);
    return upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" || upper == "CURRENT_DATE" ||
           upper == "SYSDATE";
}

std::shared_ptr<TDIZVariant> TextValue(const std::string& text)
{
    auto value = std::make_shared<TDIZVariant>(TDIZBaseFieldType::bftVarchar);
    value->SetAsAnsiString(text);
    return value;
}

// Whether text is already one string literal of the default-value
// expressions: in double quotes, every inner double quote doubled.  The
// table component's SQL export writes a stored default that way (the
// stored text in single quotes), and it must read back unchanged.
bool IsDoubleQuotedLiteral(const std::string& text)
{
    // The size test keeps a lone double quote from serving as both the opening and the closing
    // quote.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        // An inner quote must be followed by a second one that is not the closing quote. In "a""b"
        // the quotes at positions 2 and 3 form a pair and the scan goes on at b, so the text is a
        // literal. In "a"b" the quote at position 2 is followed by b, and in """ the one at
        // position 1 has just the closing quote after it; both give false.
        if (i + 2 >= text.size() || text[i + 1] != '"')
            return false;
        ++i;
    }
    return true;
}

// A text as a string literal of the default-value expressions.
std::string DoubleQuoted(const std::string& text)
{
    // The text abc becomes "abc", and a"b becomes "a""b". A text that already has this form is
    // returned as it is, since quoting it again would add one more layer each time an exported
    // definition is read back.
    if (IsDoubleQuotedLiteral(text))
        return text;
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string Joined(const std::vector<TDIZIndexField>& fields, char separator, bool (*take)(const TDIZIndexField&))
{
    // Gives the names of the fields that take accepts, in index order, and an empty string when it
    // accepts none. For a, b DESC, c DESC with DescFields and a comma the result is b,c. The
    // separator is the caller's choice: table definitions use a comma here, CREATE INDEX a
    // semicolon.
    std::string out;
    for (const TDIZIndexField& f : fields) {
        if (!take(f))
            continue;
        if (!out.empty())
            out += separator;
        out += f.FieldName;
    }
    return out;
}

bool AllFields(const TDIZIndexField&)
{
    return true;
}
bool DescFields(const TDIZIndexField& f)
{
    return f.desc;
}
bool NoCaseFields(const TDIZIndexField& f)
{
    return f.nocase;
}

// Sets an index field's direction or case rule from a word; false for any
// other token.
bool ReadIndexFieldOption(const TToken& token, TDIZIndexField& field)
{
    // The callers repeat this for each word after a field name, so words may come in any order and
    // the last of two opposite words wins: ASC DESC leaves desc true.
    if (IsReservedWord(token, rwASC))
        field.desc = false;
    else if (IsReservedWord(token, rwDESC))
        field.desc = true;
    else if (IsReservedWord(token, rwCASE))
        field.nocase = false;
    else if (IsReservedWord(token, rwNOCASE))
        field.nocase = true;
    else
        return false;
    return true;
}

TDIZDatabase* QueryDatabase(data::TDataSet* query)
{
    // The cast gives null for a null query as well as for a dataset of another class, so both end
    // in the exception below, as does a dataset without a database.
    auto* dataset = dynamic_cast<TDIZDataSet*>(query);
    if (dataset == nullptr || dataset->Database() == nullptr)
        throw EDIZException(ec::InsertSelectedBlankSQLCommand, "Blank SQL command");
    return dataset->Database();
}

}  // namespace

// ---------------------------------------------------------------------------
// Column definitions and index records

void TSQLFieldDef::ApplyTo(TDIZAdvFieldDef& def) const
{
    // An option that was not written leaves the target's value alone. ALTER TABLE MODIFY depends
    // on this: it applies the definition to an existing column, and what the statement does not
    // mention must survive.
    if (FieldType)
        def.DataType = *FieldType;
    if (Length)
        def.Size = *Length;
    if (Required)
        def.Required = *Required;
    // Has to come before the counter below, which subtracts the increment found in def. With
    // INCREMENT 10 and INITIALVALUE 100 the counter becomes 90, so the first value handed out is
    // 100. Without a written INCREMENT the increment already in def is used.
    if (AutoincIncrement)
        def.AutoincIncrement = *AutoincIncrement;
    // The counter holds the last value handed out: INITIALVALUE n makes n
    // the first one.
    if (AutoincLastValue)
        def.AutoincInitialValue = rtl::CheckedSub<int64_t>(*AutoincLastValue, def.AutoincIncrement);
    if (AutoincMinValue)
        def.AutoincMinValue = *AutoincMinValue;
    if (AutoincMaxValue)
        def.AutoincMaxValue = *AutoincMaxValue;
    if (AutoincCycled)
        def.AutoincCycled = *AutoincCycled;
    if (BlobBlockSize)
        def.BLOBBlockSize = *BlobBlockSize;
    if (BlobCompressionAlgorithm)
        def.BLOBCompressionAlgorithm = *BlobCompressionAlgorithm;
    if (BlobCompressionMode)
        def.BLOBCompressionMode = *BlobCompressionMode;
    auto apply = [](bool written, const std::shared_ptr<TDIZVariant>& value, TDIZVariant& target) {
        if (!written)
            return;
        if (value)
            target.Assign(*value, true);
        else
            target.Clear();
    };
    apply(newDefaultValue, DefaultValue, def.DefaultValue());
    apply(newMinValue, MinValue, def.MinValue());
    apply(newMaxValue, MaxValue, def.MaxValue());
}

std::string TDIZDDLIndex::EffectiveName() const
{
    if (!IndexName.empty())
        return IndexName;
    // Builds the name from the kind and the field names: PRIMARY KEY (id) gives C_PK$id, a unique
    // index on a and b gives C_Unique$a$b, and a plain index on a gives i$a. Direction and case
    // rules are not part of it, so two unnamed indexes of one kind on the same fields get the same
    // name.
    std::string name = Primary ? "C_PK" : Unique ? "C_Unique" : "i";
    for (const TDIZIndexField& f : IndexFields)
        name += "$" + f.FieldName;
    return name;
}

// ---------------------------------------------------------------------------
// The shared base

TDIZDDLTableManipulation::TTableHolder::TTableHolder(TDIZDDLTableManipulation& command) : Command(command)
{
    // Fills Database and Table from the target that ParseTarget stored in the command. The holder
    // keeps a reference to the command, so it must not outlive it. If this call throws, the object
    // was never completed and its destructor does not run.
    command.OpenCommandTable(command.LQuery, command.DatabaseName, Database, Table, command.IntoMemory,
                             command.Password, command.TableName);
}

TDIZDDLTableManipulation::TTableHolder::~TTableHolder()
{
    try {
        // Runs on each way out of the scope that holds the table, early returns and exceptions
        // included, so the ExecSQL methods that use a holder need no cleanup code of their own.
        Command.FreeCommandTable(Table, Database);
    } catch (...) {  // swallowed: freeing components does not fail; nothing must leave a destructor
    }
}

void TDIZDDLTableManipulation::Parse()
{
    // The last step of the table statements: a token that is still current here is left over and
    // is refused. A derived Parse must therefore have moved past its own last token before it
    // calls this.
    if (ReadCurrentToken())
        RaiseAtToken(ec::ParseUnexpectedToken, UnexpectedToken);
}

void TDIZDDLTableManipulation::ParseTarget()
{
    // The first token of the table name must already be current. Afterwards the current token is
    // the one behind the name, which the callers test for "(", TO or ADD.
    ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
}

void TDIZDDLTableManipulation::ParseElementList()
{
    // Entered with "(" as the current token and left with the closing ")" still current, so each
    // caller has to read one token further before the check for leftovers.
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(ec::ParseElementListTokenExpected, "(");
    while (true) {
        // A name is demanded after "(" and after each comma, so an empty list and a trailing comma
        // are both refused. Words are let through as well, because ParseElement has to see
        // PRIMARY, UNIQUE, INDEX and IF.
        ExpectNextToken(TokenSets::NamesOrWords, ec::ParseFieldNameExpected, FieldNameExpected);
        ParseElement();
        if (Token.TokenType == tktRightParenthesis)
            return;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
    }
}

void TDIZDDLTableManipulation::ParseElement()
{
    // The first word decides what the element is: PRIMARY, UNIQUE and INDEX start an index record,
    // and all else is read as a column. Each path must end on "," or ")", which ParseElementList
    // tests next.
    if (IsReservedWord(Token, rwPRIMARY)) {
        TDIZDDLIndex index;
        index.Primary = true;
        // The empty token set names no wanted type, so the lines that follow test what was read.
        ExpectNextToken(0, 0, {});
        // KEY and the index name are both optional: PRIMARY KEY (a), PRIMARY KEY pk (a) and
        // PRIMARY pk (a) are accepted. Without a name IndexName stays empty and EffectiveName
        // builds one.
        if (IsReservedWord(Token, rwKEY))
            ExpectNextToken(0, 0, {});
        if (Token.TokenType != tktLeftParenthesis) {
            if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrWords))
                RaiseAtToken(ec::ParseElementIndexNameExpected, IndexNameExpected);
            index.IndexName = Token.Text;
            ExpectNextToken(0, 0, {});
        }
        ParseIndexFields(index);
        Indexes.push_back(std::move(index));
        return;
    }
    if (IsReservedWord(Token, rwUNIQUE) || IsReservedWord(Token, rwINDEX)) {
        TDIZDDLIndex index;
        // As an element of its own UNIQUE must be followed by INDEX. As an option behind a column
        // type it stands alone, and ParseColumnOptions handles it there.
        if (IsReservedWord(Token, rwUNIQUE)) {
            index.Unique = true;
            ExpectNextToken(TokenSets::Word, ec::DDLTableManipulationParseElementIndexKeywordExpected,
                            IndexKeywordExpected);
            if (!IsReservedWord(Token, rwINDEX))
                RaiseAtToken(ec::DDLTableManipulationParseElementIndexKeywordExpected2, IndexKeywordExpected);
        }
        ExpectNextToken(TokenSets::NamesOrWords | TokenSets::LeftParenthesis, ec::ParseElementIndexNameExpected,
                        IndexNameExpected);
        if (Token.TokenType != tktLeftParenthesis) {
            index.IndexName = Token.Text;
            ExpectNextToken(0, 0, {});
        }
        ParseIndexFields(index);
        Indexes.push_back(std::move(index));
        return;
    }
    TSQLFieldDef def;
    ParseColumn(def);
    SQLFieldDefs.push_back(std::move(def));
}

void TDIZDDLTableManipulation::ParseIndexFields(TDIZDDLIndex& index)
{
    // The callers have already consumed the optional index name, so "(" must be current here.
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(ec::ParseElementListTokenExpected, "(");
    while (true) {
        ExpectNextToken(TokenSets::NamesOrWords, ec::ParseIndexFieldsFieldNameExpected, FieldNameExpected);
        TDIZIndexField field;
        field.FieldName = Token.Text;
        ExpectNextToken(0, 0, {});
        // Reads the options of one field up to its separator. For (a DESC NOCASE, b) the loop runs
        // twice for a, setting desc and nocase, and stops at the comma; for b it does not run at
        // all, as ")" follows the name directly.
        while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
            if (!ReadIndexFieldOption(Token, field))
                RaiseAtToken(ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
            ExpectNextToken(0, 0, {});
        }
        index.IndexFields.push_back(std::move(field));
        if (Token.TokenType == tktRightParenthesis)
            break;
    }
    // The token after the ")" is the element's end: "," or ")".
    ExpectNextToken(TokenSets::RightParenthesisOrComma, ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
}

void TDIZDDLTableManipulation::ParseColumn(TSQLFieldDef& def)
{
    // IF NOT EXISTS stands before the column name. Alter tests the resulting flag when it adds
    // columns, and skips one that the table already has instead of raising an error.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextToken(0, 0, {});
        if (!IsReservedWord(Token, rwNOT))
            RaiseTokenExpected(ec::DDLTableManipulationParseColumnTokenExpected, "NOT");
        ExpectNextToken(0, 0, {});
        if (!IsReservedWord(Token, rwEXISTS))
            RaiseTokenExpected(ec::DDLTableManipulationParseColumnTokenExpected2, "EXISTS");
        ExpectNextToken(TokenSets::NamesOrWords, ec::ParseFieldNameExpected, FieldNameExpected);
        def.CreateIfNotExists = true;
    }
    // The column name is the current token, and a type must follow it. This holds for ALTER TABLE
    // MODIFY too, so a changed column has to repeat its type even if another option is all that
    // changes.
    def.FieldName = Token.Text;
    ExpectNextToken(TokenSets::TypeNames, ec::ParseColumnFieldTypeExpected,
                    "Field type expected, but '%s' found at line %d, column %d");
    ParseColumnType(def);
    ParseColumnOptions(def);
}

void TDIZDDLTableManipulation::ParseColumnType(TSQLFieldDef& def)
{
    TDIZAdvancedFieldType type = aftUnknown;
    // An unknown type is refused here, so FieldType is set for every column that gets past this
    // point.
    if (!FindSQLType(Token.Text, type))
        RaiseAtToken(ec::ParseColumnTypeUnknownFieldType, "Unknown field type '%s' at line %d, column %d");
    def.FieldType = type;
    // For these types the length is mandatory: VARCHAR(20) sets Length to 20, while VARCHAR with
    // no parenthesis is refused.
    if (NeedsSize(type)) {
        ExpectNextToken(TokenSets::LeftParenthesis, ec::ParseColumnType,
                        "'(' symbol expected, but '%s' found at line %d, column %d");
        ExpectNextToken(TokenSets::Integer, ec::ParseColumnTypeDecimalConstantExpected,
                        "Decimal constant expected, but '%s' found at line %d, column %d");
        // The accepted range is 1 to INT32_MAX, which rules out a length of 0 and keeps the cast
        // to 32 bits exact. Digits too long for 64 bits fail in the conversion and get the same
        // message.
        int64_t size = 0;
        if (!rtl::TryStrToInt64(Token.Text, size) || size <= 0 || size > INT32_MAX)
            RaiseAtToken(ec::ParseColumnTypeDecimalConstantExpected,
                         "Decimal constant expected, but '%s' found at line %d, column %d");
        def.Length = static_cast<int32_t>(size);
        ExpectNextToken(TokenSets::RightParenthesis, ec::ParseColumnTypeParenOrCommaExpected, ParenOrCommaExpected);
        ReadNextToken();
        return;
    }
    // Leaves the token behind the type current, which is where ParseColumnOptions begins. A "(" is
    // consumed here for counter types; after another type without a length it reaches the options
    // and is refused.
    ReadNextToken();
    if (IsAutoincAdvancedFieldType(type) && Token.TokenType == tktLeftParenthesis)
        ParseAutoincOptions(def);
}

void TDIZDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def)
{
    // Taken before the loop, because a type name inside the parentheses changes FieldType. In
    // AUTOINC(LARGEINT, INCREMENT 10, INITIALVALUE 100) the first entry sets aftAutoIncLargeint,
    // and the two others set the increment to 10 and the first value to 100. For a column that
    // already names its width, a type name here is an unexpected token.
    const bool plainAutoinc = def.FieldType == aftAutoInc;
    auto next = [this] {
        if (!ReadNextToken())
            throw EDIZException(ec::ParseAutoincOptionsUnexpectedEnd, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
    };
    while (true) {
        next();
        // Tested at the head of each round, so empty parentheses are accepted, and so is a comma
        // directly before the closing one.
        if (Token.TokenType == tktRightParenthesis)
            break;
        TDIZAdvancedFieldType type = aftUnknown;
        if (IsReservedWord(Token, rwINCREMENT)) {
            def.AutoincIncrement = ExpectInteger();
        } else if (IsReservedWord(Token, rwINITIALVALUE) || IsReservedWord(Token, rwSTARTVALUE)) {
            // Despite the field's name this is the number as written, the first value to hand out.
            // ApplyTo turns it into the counter by subtracting the increment, which may still
            // follow later in the list.
            def.AutoincLastValue = ExpectInteger();
        } else if (IsReservedWord(Token, rwMINVALUE)) {
            def.AutoincMinValue = ExpectInteger();
        } else if (IsReservedWord(Token, rwMAXVALUE)) {
            def.AutoincMaxValue = ExpectInteger();
        } else if (IsReservedWord(Token, rwNOMINVALUE)) {
            // The limits are lifted by writing the widest values, 0 here and INT64_MAX for
            // NOMAXVALUE. Leaving the field unset would mean "not written", and ApplyTo would then
            // keep an existing column's old limit.
            def.AutoincMinValue = 0;
        } else if (IsReservedWord(Token, rwNOMAXVALUE)) {
            def.AutoincMaxValue = INT64_MAX;
        } else if (IsReservedWord(Token, rwCYCLED)) {
            def.AutoincCycled = true;
        } else if (IsReservedWord(Token, rwNOCYCLED)) {
            def.AutoincCycled = false;
        } else if (plainAutoinc && TokenTypeIn(Token.TokenType, TokenSets::TypeNames) &&
                   FindSQLType(Token.Text, type)) {
            TDIZAdvancedFieldType width = aftUnknown;
            if (!AutoincWidth(type, width))
                RaiseAtToken(ec::ParseAutoincOptionsUnsupportedAutoincDataType,
                             "Unsupported Autoinc DataType (%s) found at line %d, column %d");
            def.FieldType = width;
        } else {
            RaiseAtToken(ec::ParseAutoincOptionsUnexpectedToken, UnexpectedToken);
        }
        next();
        if (Token.TokenType == tktRightParenthesis)
            break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ec::ParseAutoincOptionsUnexpectedToken, UnexpectedToken);
    }
    // Steps past ")" so that the column options start on a fresh token. Without this
    // ParseColumnOptions would take the parenthesis for the end of the whole element list.
    ReadNextToken();
}

int64_t TDIZDDLTableManipulation::ExpectInteger()
{
    // On return the number itself is still the current token, so the caller must move on.
    ExpectNextToken(0, 0, {});
    bool negative = false;
    // The sign arrives as a token of its own, apart from the digits.
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        negative = Token.Text == "-";
        ExpectNextToken(0, 0, {});
    }
    if (Token.TokenType != tktInt)
        RaiseAtToken(ec::DDLTableManipulationExpectIntegerIntegerExpected2, IntegerExpected);
    int64_t value = 0;
    // The sign is joined to the digits before the conversion, so that -9223372036854775808 can be
    // read; its digits alone do not fit into a signed 64-bit number.
    if (!rtl::TryStrToInt64((negative ? "-" : "") + Token.Text, value))
        RaiseAtToken(ec::DDLTableManipulationExpectIntegerIntegerExpected, IntegerExpected);
    return value;
}

std::string TDIZDDLTableManipulation::ExpectBoundText()
{
    // Returns text and not a number, so a decimal bound or a quoted one, such as a date, keeps its
    // written form. +5 gives 5 and -1.5 gives -1.5. After a sign a quoted string is no longer
    // accepted. As in ExpectInteger, the last token read stays current.
    ExpectNextToken(0, 0, {});
    if (Token.TokenType == tktQuotedString)
        return Token.Text;
    std::string sign;
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        sign = Token.Text == "-" ? "-" : "";
        ExpectNextToken(0, 0, {});
    }
    if (Token.TokenType != tktInt && Token.TokenType != tktFloat)
        RaiseAtToken(ec::DDLTableManipulationExpectIntegerIntegerExpected2, IntegerExpected);
    return sign + Token.Text;
}

void TDIZDDLTableManipulation::NextOptionToken()
{
    // Ends the option branches of ParseColumnOptions: it steps past the option's last token and
    // checks that what follows may stand there, so that the loop can start over on it.
    ExpectNextToken(TokenSets::ColumnOption, ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
}

void TDIZDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def)
{
    // The bound is kept as text in a variant. A repeated MINVALUE or MAXVALUE replaces the earlier
    // one, unlike a repeated DEFAULT, which is refused.
    auto bound = [this](std::shared_ptr<TDIZVariant>& target) {
        const std::string text = ExpectBoundText();
        auto value = std::make_shared<TDIZVariant>(TDIZBaseFieldType::bftVarchar);
        value->SetAsAnsiString(text);
        target = value;
    };
    while (true) {
        if (Token.TokenType == tktNone)
            throw EDIZException(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, UnexpectedEnd,
                                {Token.LineNum, Token.ColumnNum});
        // The separator is left current on purpose: ParseElementList decides by it whether another
        // element follows or the list is closed.
        if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis)
            return;
        if (IsReservedWord(Token, rwNOT)) {
            if (!ReadNextToken() || Token.TokenType != tktReservedWord)
                throw EDIZException(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd2, UnexpectedEnd,
                                    {Token.LineNum, Token.ColumnNum});
            if (!IsReservedWord(Token, rwNULL))
                RaiseAtToken(ec::ParseColumnConstraintNullExpected,
                             "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
            def.Required = true;
            NextOptionToken();
        } else if (IsReservedWord(Token, rwNULL)) {
            // Stored as an explicit false and not as "unset", so that ALTER TABLE MODIFY can take
            // NOT NULL off an existing column.
            def.Required = false;
            NextOptionToken();
        } else if (IsReservedWord(Token, rwBLOBBLOCKSIZE)) {
            const int64_t size = ExpectInteger();
            // The range check keeps the narrowing cast below exact; a block size of 0 is refused
            // with it.
            if (size <= 0 || size > INT32_MAX)
                RaiseAtToken(ec::DDLTableManipulationExpectIntegerIntegerExpected, IntegerExpected);
            def.BlobBlockSize = static_cast<int32_t>(size);
            NextOptionToken();
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONMODE)) {
            const int64_t mode = ExpectInteger();
            // The mode is stored in one unsigned byte. Without this check 256 would wrap to 0 in
            // the cast.
            if (mode < 0 || mode > 255)
                RaiseAtToken(ec::DDLTableManipulationExpectIntegerIntegerExpected, IntegerExpected);
            def.BlobCompressionMode = static_cast<uint8_t>(mode);
            NextOptionToken();
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONALGORITHM)) {
            // The name is compared without regard to case. A word other than these three selects
            // caNone.
            ExpectNextToken(0, 0, {});
            const std::string name = rtl::UpperCase(Token.Text);
            def.BlobCompressionAlgorithm = name == "ZLIB"   ? TCompressionAlgorithm::caZLIB
                                           : name == "BZIP" ? TCompressionAlgorithm::caBZIP
                                           : name == "PPM"  ? TCompressionAlgorithm::caPPM
                                                            : TCompressionAlgorithm::caNone;
            NextOptionToken();
        } else if (IsReservedWord(Token, rwDEFAULT)) {
            // The flag is set by ParseDefault and not by the presence of a value, so a second
            // DEFAULT is caught even when the first one came out as null.
            if (def.newDefaultValue)
                throw EDIZException(ec::ParseColumnOptionsDefaultValueDeclared,
                                    "default value for column '%s' declared twice", {def.FieldName});
            ParseDefault(def);
        } else if (IsReservedWord(Token, rwMINVALUE)) {
            // The flag records that a bound was written and the pointer what it is. NOMINVALUE
            // sets the flag with an empty pointer, which tells ApplyTo to clear the bound, not to
            // keep it.
            def.newMinValue = true;
            bound(def.MinValue);
            NextOptionToken();
        } else if (IsReservedWord(Token, rwMAXVALUE)) {
            def.newMaxValue = true;
            bound(def.MaxValue);
            NextOptionToken();
        } else if (IsReservedWord(Token, rwNOMINVALUE)) {
            def.newMinValue = true;
            def.MinValue.reset();
            NextOptionToken();
        } else if (IsReservedWord(Token, rwNOMAXVALUE)) {
            def.newMaxValue = true;
            def.MaxValue.reset();
            NextOptionToken();
        } else if (IsReservedWord(Token, rwPRIMARY) || IsReservedWord(Token, rwUNIQUE)) {
            // A key written at the column becomes an index record of its own with this column as
            // its single field, ascending and case-sensitive. For id INTEGER PRIMARY KEY that is
            // an unnamed record, which EffectiveName calls C_PK$id.
            TDIZDDLIndex index;
            index.Primary = IsReservedWord(Token, rwPRIMARY);
            index.Unique = !index.Primary;
            index.IndexFields.push_back({def.FieldName, false, false});
            Indexes.push_back(std::move(index));
            NextOptionToken();
            // Indexes.back() is the record pushed just above, so KEY is consumed after PRIMARY but
            // not after UNIQUE.
            if (IsReservedWord(Token, rwKEY) && Indexes.back().Primary)
                NextOptionToken();
        } else {
            // Not an option of this grammar: refused, so that no constraint
            // the writer meant is silently dropped.
            RaiseAtToken(ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
        }
    }
}

void TDIZDDLTableManipulation::ParseDefault(TSQLFieldDef& def)
{
    // A default takes one of three forms, tried in this order: a computed word, a quoted string,
    // or an expression that is evaluated at once. Each way out leaves the next option, "," or ")"
    // as the current token.
    ExpectNextToken(0, 0, {});
    def.newDefaultValue = true;
    // Has to come before the test for a quoted string: a quoted 'now' counts as the computed word
    // too and is stored as NOW without quotes. In the order of the tests below it would become the
    // literal "now".
    if ((Token.TokenType == tktQuotedString || Token.TokenType == tktReservedWord || Token.TokenType == tktString) &&
        IsComputedDefaultWord(Token.Text)) {
        def.DefaultValue = TextValue(rtl::UpperCase(Token.Text));
        NextOptionToken();
        return;
    }
    if (Token.TokenType == tktQuotedString) {
        // The stored default is itself the text of an expression, so a plain string needs its
        // double quotes to be read as a literal.
        def.DefaultValue = TextValue(DoubleQuoted(Token.Text));
        NextOptionToken();
        return;
    }
    // A copy, because the expression parser moves the lexer on. The error messages below then
    // still point to the place where the default began.
    const TToken start = Token;
    TDIZExpression expression;
    try {
        // The expression takes its tokens from the lexer directly, so Token does not follow along
        // and is out of date until ReadCurrentToken further down.
        expression.ParseForValueExpression(LQuery, LLex);
    } catch (const EDIZException&) {
        throw EDIZException(ec::ParseDefaultErrorParsingParameter, "Error parsing parameter '%s' at line %d, column %d",
                            {start.Text, start.LineNum, start.ColumnNum});
    }
    if (expression.IsEmpty())
        throw EDIZException(ec::ParseDefaultErrorParsingParameter, "Error parsing parameter '%s' at line %d, column %d",
                            {start.Text, start.LineNum, start.ColumnNum});
    std::shared_ptr<TDIZVariant> value;
    try {
        TDIZVariant* result = expression.GetValue(true);
        // The result is assigned to a variant of its own, since the expression is a local object
        // that ends with this method. A null result leaves value empty, and with newDefaultValue
        // set that clears the column's default.
        if (result != nullptr && !result->IsNull()) {
            value = std::make_shared<TDIZVariant>();
            value->Assign(*result, true);
        }
    } catch (const std::exception&) {
        throw EDIZException(ec::ParseDefaultErrorParsingParameter, "Error parsing parameter '%s' at line %d, column %d",
                            {start.Text, start.LineNum, start.ColumnNum});
    }
    def.DefaultValue = std::move(value);
    // Brings Token back in step with the lexer. The expression parser has already stopped on the
    // token behind the default, so NextOptionToken would skip one; its check is made by hand here,
    // with a separate message for the end of the command.
    ReadCurrentToken();
    if (!TokenTypeIn(Token.TokenType, TokenSets::ColumnOption)) {
        if (Token.TokenType == tktNone)
            throw EDIZException(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, UnexpectedEnd,
                                {Token.LineNum, Token.ColumnNum});
        RaiseAtToken(ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
    }
}

void TDIZDDLTableManipulation::ApplyIndexRecords(TDIZTable& table, bool clearFirst) const
{
    // CREATE TABLE passes true to start from an empty list, while ALTER TABLE passes false, as its
    // new indexes are added to those the table already has.
    if (clearFirst)
        table.AdvIndexDefs().Clear();
    for (const TDIZDDLIndex& index : Indexes) {
        data::TIndexOptions options;
        // A primary key keeps its keys unique as a unique index does.
        if (index.Primary)
            options = data::TIndexOptions {data::ixPrimary, data::ixUnique};
        else if (index.Unique)
            options = data::TIndexOptions {data::ixUnique};
        // For an unnamed index on (a, b DESC) this gives the name i$a$b, the fields a,b, the
        // descending fields b and an empty list of case-insensitive ones.
        const std::string name = index.EffectiveName();
        const std::string fields = Joined(index.IndexFields, ',', AllFields);
        const std::string desc = Joined(index.IndexFields, ',', DescFields);
        const std::string nocase = Joined(index.IndexFields, ',', NoCaseFields);
        // Each record goes into both lists, so the same method can prepare the table for
        // CreateTable and for RestructureTable.
        table.AdvIndexDefs().Add(name, fields, options, false, desc, nocase);
        table.RestructureIndexDefs().Add(name, fields, options, false, desc, nocase);
    }
}

// ---------------------------------------------------------------------------
// CREATE TABLE

void TDIZDDLCreateTable::Parse()
{
    // The current token is TABLE.
    if (!ReadNextToken())
        RaiseBlank(ec::DDLCreateTableParseBlankSQLCommand);
    // The flag is kept for ExecSQL, since whether the table exists is looked up when the statement
    // runs and not while it is parsed.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextToken(0, 0, {});
        if (!IsReservedWord(Token, rwNOT))
            RaiseTokenExpected(ec::DDLCreateTableParseTokenExpected, "NOT");
        ExpectNextToken(0, 0, {});
        if (!IsReservedWord(Token, rwEXISTS))
            RaiseTokenExpected(ec::DDLCreateTableParseTokenExpected2, "EXISTS");
        ReadNextToken();
        FCreateIfNotExists = true;
    }
    ParseTarget();
    // Ends on the closing ")", which the next call steps over. The base Parse then refuses
    // whatever follows it.
    ParseElementList();
    ReadNextToken();
    TDIZDDLTableManipulation::Parse();
}

void TDIZDDLCreateTable::ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    TTableHolder table(*this);
    // The definitions must consist of this statement's columns alone, so whatever the component
    // holds is removed first.
    table->AdvFieldDefs().Clear();
    for (const TSQLFieldDef& def : SQLFieldDefs) {
        TDIZAdvFieldDef* adv = table->AdvFieldDefs().AddFieldDef();
        adv->Name = def.FieldName;
        def.ApplyTo(*adv);
    }
    // Checked outside the try block, so that this message reaches the caller as it is and is not
    // wrapped into "Error creating table". The return for IF NOT EXISTS leaves RowsAffected at 0,
    // and the holder frees the table.
    if (table->Exists()) {
        if (FCreateIfNotExists)
            return;
        throw EDIZException(ec::ExecSQLCannotCreateTable, "Cannot create table. Table '%s' already exists",
                            {TableName});
    }
    try {
        ApplyIndexRecords(*table, true);
        table->CreateTable();
    } catch (const std::exception& e) {
        throw EDIZException(ec::ExecSQLErrorCreatingTable, "Error creating table: '%s'", {MessageOf(e)});
    }
}

// ---------------------------------------------------------------------------
// ALTER TABLE and RENAME

void TDIZDDLAlterTable::Parse()
{
    // The current token is TABLE.
    if (!ReadNextToken())
        RaiseBlank(ec::DDLAlterTableParseBlankSQLCommand);
    ParseTarget();
    // ADD and MODIFY share the element grammar of CREATE TABLE, parentheses included. AlterType is
    // what later tells Alter whether a column must be new or must exist.
    if (IsReservedWord(Token, rwADD) || IsReservedWord(Token, rwMODIFY)) {
        AlterType = IsReservedWord(Token, rwADD) ? TAlterType::atAdd : TAlterType::atModify;
        ExpectNextToken(0, 0, {});
        ParseElementList();
        ReadNextToken();
    } else if (IsReservedWord(Token, rwDROP)) {
        AlterType = TAlterType::atDrop;
        ExpectNextToken(0, 0, {});
        // Accepts DROP (a, b), DROP COLUMN a and DROP a, b. The opening parenthesis is remembered
        // so that a closing one is demanded exactly when it was there.
        const bool parenthesised = Token.TokenType == tktLeftParenthesis;
        if (parenthesised || IsReservedWord(Token, rwCOLUMN))
            ExpectNextToken(0, 0, {});
        rtl::TStringList names;
        ParseNameList(names);
        for (int i = 0; i < names.Count(); ++i)
            DropColumnNames.push_back(names[i]);
        if (parenthesised) {
            if (Token.TokenType != tktRightParenthesis)
                RaiseAtToken(ec::ParseElementListParenOrCommaExpected, ParenOrCommaExpected);
            ReadNextToken();
        }
    } else if (IsReservedWord(Token, rwRENAME)) {
        ExpectNextToken(0, 0, {});
        // The word after RENAME decides: TO gives the table a new name, while anything else, with
        // or without COLUMN, is the old name of a column and must be followed by TO and the new
        // name.
        if (IsReservedWord(Token, rwTO)) {
            AlterType = TAlterType::atRenameTable;
            ExpectNextToken(TokenSets::TableNames, ec::SQLDeleteParseTableNameExpected,
                            "Table name expected, but '%s' found at line %d, column %d");
            NewTableName = NameOf(Token);
        } else {
            AlterType = TAlterType::atRenameColumn;
            if (IsReservedWord(Token, rwCOLUMN))
                ExpectNextToken(0, 0, {});
            if (!TokenTypeIn(Token.TokenType, TokenSets::NamesOrWords))
                RaiseAtToken(ec::ParseFieldNameExpected, FieldNameExpected);
            RenameColumnOldName = Token.Text;
            ExpectNextToken(0, 0, {});
            if (!IsReservedWord(Token, rwTO))
                RaiseTokenExpected(ec::DDLAlterTableParseTokenExpected, "TO");
            ExpectNextToken(TokenSets::NamesOrWords, ec::ParseFieldNameExpected, FieldNameExpected);
            RenameColumnNewName = Token.Text;
        }
        // In both forms the new name is still current, and the closing check would report it as
        // left over.
        ReadNextToken();
    } else if (Token.TokenType == tktReservedWord) {
        RaiseAtToken(ec::DDLAlterTableParseADD,
                     "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
    } else if (Token.TokenType == tktNone) {
        throw EDIZException(ec::DDLTableManipulationParseColumnOptionsUnexpectedEnd, UnexpectedEnd,
                            {Token.LineNum, Token.ColumnNum});
    } else {
        RaiseAtToken(ec::DDLAlterTableParseADD2,
                     "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
    }
    TDIZDDLTableManipulation::Parse();
}

void TDIZDDLAlterTable::ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    try {
        // All the work is done in Alter, so that each failure, from opening the table to
        // restructuring it, carries the same prefix.
        Alter();
    } catch (const std::exception& e) {
        throw EDIZException(ec::ExecSQLErrorAlteringTable, "Error altering table: '%s'", {MessageOf(e)});
    }
}

void TDIZDDLAlterTable::Alter()
{
    TTableHolder table(*this);
    // The two renames act on the table directly and return early. They need no definitions, so the
    // table is neither opened here nor restructured.
    if (AlterType == TAlterType::atRenameTable) {
        table->RenameTable(NewTableName);
        return;
    }
    if (AlterType == TAlterType::atRenameColumn) {
        table->RenameField(RenameColumnOldName, RenameColumnNewName);
        return;
    }
    // Opening loads the table's present definitions into the restructure
    // definitions.
    table->Open();
    // The table is closed again before the restructure, as it was opened for its definitions and
    // not for its rows.
    table->Close();
    // The changes below are gathered in these definitions first. An error on a later column
    // therefore leaves the method before RestructureTable is called, and none of the statement's
    // changes has been started.
    TDIZAdvFieldDefs& fields = table->RestructureFieldDefs();
    switch (AlterType) {
    case TAlterType::atAdd:
        for (const TSQLFieldDef& def : SQLFieldDefs) {
            // Without IF NOT EXISTS an existing column is an error and not a change of its type;
            // that is what MODIFY is for. A skipped column does not stop the rest of the list from
            // being added.
            if (fields.Find(def.FieldName) != nullptr) {
                if (def.CreateIfNotExists)
                    continue;
                throw EDIZException(ec::AlterFieldNameAlready, "Field by name '%s' already exists", {def.FieldName});
            }
            TDIZAdvFieldDef* adv = fields.AddFieldDef();
            adv->Name = def.FieldName;
            def.ApplyTo(*adv);
        }
        ApplyIndexRecords(*table, false);
        break;
    case TAlterType::atDrop:
        for (const std::string& name : DropColumnNames)
            fields.DeleteFieldDef(name);
        break;
    case TAlterType::atModify:
        for (const TSQLFieldDef& def : SQLFieldDefs) {
            TDIZAdvFieldDef* adv = fields.Find(def.FieldName);
            if (adv == nullptr)
                throw EDIZException(ec::AlterFieldNotFound, "Field '%s' not found", {def.FieldName});
            // Overlays the written options on the present definition. MODIFY (name VARCHAR(50))
            // sets the type and the size to 50, while the default, the bounds and the NOT NULL
            // rule stay as they were.
            def.ApplyTo(*adv);
        }
        ApplyIndexRecords(*table, false);
        break;
    default:
        break;
    }
    std::string log;
    // A restructure can fail without throwing: it returns false and leaves its reasons in log, so
    // the result has to be tested here.
    if (!table->RestructureTable(log))
        throw EDIZException(ec::AlterRestructureTableError, "Restructure table error: '%s'", {log});
}

void TDIZDDLRenameTable::Parse()
{
    // The current token is RENAME, or TABLE after it.
    if (!ReadNextToken())
        RaiseBlank(ec::DDLRenameTableParseBlankSQLCommand);
    ParseTarget();
    if (!IsReservedWord(Token, rwTO))
        RaiseTokenExpected(ec::DDLRenameTableParseTokenExpected, "TO");
    ExpectNextToken(TokenSets::TableNames, ec::SQLDeleteParseTableNameExpected,
                    "Table name expected, but '%s' found at line %d, column %d");
    // Sets the same fields as ALTER TABLE with RENAME TO, so Alter carries out both statements in
    // one branch.
    NewTableName = NameOf(Token);
    AlterType = TAlterType::atRenameTable;
    ReadNextToken();
    TDIZDDLTableManipulation::Parse();
}

// ---------------------------------------------------------------------------
// DROP TABLE and TRUNCATE

void TDIZDDLDropTable::Parse()
{
    // The current token is TABLE.
    if (!ReadNextToken())
        RaiseBlank(ec::DDLDropTableParseBlankSQLCommand);
    // The words are checked but not stored, because ExecSQL treats a missing table the same way
    // with and without them.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextToken(0, 0, {});
        if (!IsReservedWord(Token, rwEXISTS))
            RaiseTokenExpected(ec::DDLDropTableParseTokenExpected, "EXISTS");
        ReadNextToken();
    }
    ParseTarget();
    TDIZDDLTableManipulation::Parse();
}

void TDIZDDLDropTable::ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    // A missing table is no error, with or without IF EXISTS: a script
    // drops each table before it creates it, also on an empty file.
    try {
        // Created inside the try block, so that a failure to open the table also gets the message
        // below. The holder is destroyed, and the table freed, before the handler runs.
        TTableHolder table(*this);
        if (table->Exists())
            table->DeleteTable();
    } catch (const std::exception& e) {
        throw EDIZException(ec::ExecSQLErrorDroppingTable, "Error dropping table: '%s'", {MessageOf(e)});
    }
}

void TDIZDDLTruncateTable::Parse()
{
    // The current token is TRUNCATE; TABLE after it is the statement's
    // word, not a table name.
    if (!ReadNextToken())
        RaiseBlank(ec::DDLTruncateTableParseBlankSQLCommand);
    // TRUNCATE TABLE t and TRUNCATE t are both accepted. If the text ends after TABLE there is no
    // name left, and the command counts as blank.
    if (IsReservedWord(Token, rwTABLE) && !ReadNextToken())
        RaiseBlank(ec::DDLTruncateTableParseBlankSQLCommand);
    ParseTarget();
    TDIZDDLTableManipulation::Parse();
}

void TDIZDDLTruncateTable::ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    try {
        TTableHolder table(*this);
        table->EmptyTable();
    } catch (const std::exception& e) {
        throw EDIZException(ec::ExecSQLErrorTruncatingTable, "Error truncating table: '%s'", {MessageOf(e)});
    }
}

// ---------------------------------------------------------------------------
// CREATE INDEX and DROP INDEX

void TDIZDDLCreateIndex::Parse()
{
    // The current token is UNIQUE or INDEX.
    if (Token.TokenType == tktNone)
        RaiseBlank(ec::DDLCreateIndexParseBlankSQLCommand);
    if (IsReservedWord(Token, rwUNIQUE)) {
        Unique = true;
        ExpectNextToken(TokenSets::Word, ec::DDLTableManipulationParseElementIndexKeywordExpected,
                        IndexKeywordExpected);
    }
    if (!IsReservedWord(Token, rwINDEX))
        RaiseAtToken(ec::DDLTableManipulationParseElementIndexKeywordExpected2, IndexKeywordExpected);
    // The name is mandatory here. In a table's element list it may be left out, and EffectiveName
    // supplies one.
    ExpectNextToken(TokenSets::NamesOrWords, ec::ParseElementIndexNameExpected, IndexNameExpected);
    IndexName = Token.Text;
    ExpectNextToken(TokenSets::Word, ec::DDLCreateIndexParseKeywordExpected,
                    "'ON' keyword expected, but '%s' found at line %d, column %d");
    if (!IsReservedWord(Token, rwON))
        RaiseAtToken(ec::DDLCreateIndexParseKeywordExpected2,
                     "'ON' keyword expected, but '%s' found at line %d, column %d");
    ReadNextToken();
    // Reads the table name and stops in front of the field list, so "(" has to be the current
    // token afterwards.
    ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(ec::Parse, "'(' symbol expected, but '%s' found at line %d, column %d");
    while (true) {
        ExpectNextToken(TokenSets::NamesOrWords, ec::ParseIndexFieldsFieldNameExpected, FieldNameExpected);
        // PASSWORD may stand in the list between the fields, as in (a, PASSWORD "x"). It adds no
        // field, and its value replaces a password that was read with the table name.
        if (IsReservedWord(Token, rwPASSWORD)) {
            ExpectNextToken(TokenSets::Password, ec::DDLCreateIndexParseQuotedPasswordExpected, QuotedPasswordExpected);
            Password = NameOf(Token);
            ExpectNextToken(TokenSets::RightParenthesisOrComma, ec::DDLCreateIndexParseParenOrCommaExpected,
                            ParenOrCommaExpected);
        } else {
            TDIZIndexField field;
            field.FieldName = Token.Text;
            ExpectNextToken(0, 0, {});
            while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
                if (!ReadIndexFieldOption(Token, field))
                    RaiseAtToken(ec::DDLCreateIndexParseParenOrCommaExpected, ParenOrCommaExpected);
                ExpectNextToken(0, 0, {});
            }
            DIZIndexFields.push_back(std::move(field));
        }
        if (Token.TokenType == tktRightParenthesis)
            break;
    }
    // The ")" is still current at this point, so the next token has to be read. The base Parse
    // looks at the current one and would refuse the parenthesis.
    if (ReadNextToken())
        RaiseAtToken(ec::ParseUnexpectedToken, UnexpectedToken);
}

void TDIZDDLCreateIndex::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    const std::string fields = Joined(DIZIndexFields, ';', AllFields);
    const std::string desc = Joined(DIZIndexFields, ';', DescFields);
    const std::string nocase = Joined(DIZIndexFields, ';', NoCaseFields);
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    // Works with the query handed to ExecSQL, whereas TTableHolder uses the one stored in the
    // command.
    OpenCommandTable(query, DatabaseFileName, database, table, InMemory, Password, TableName);
    // Set up as soon as the table is there, so that it is freed when Open or AddIndex throws. The
    // guard refers to both pointers and is declared after them, so it runs while they still exist.
    auto freeTable = rtl::ScopeExit([&] { FreeCommandTable(table, database); });
    table->Open();
    table->AddIndex(IndexName, fields, Unique ? data::TIndexOptions {data::ixUnique} : data::TIndexOptions {}, desc,
                    nocase);
    table->Close();
}

void TDIZDDLDropIndex::Parse()
{
    // The current token is INDEX.
    if (!ReadNextToken())
        throw EDIZException(ec::DDLDropIndexParseUnexpectedEnd, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
    // A copy of the first token, so that the error for a missing table name can give the position
    // at which the name began.
    const TToken first = Token;
    std::string first_name, second_name;
    // The index name has the shape of a qualified table name, so the same routine reads its first
    // two parts: t.ix puts t into first_name and ix into second_name. Which of them is a table and
    // which an index is settled by the next token.
    ParseTableName(first_name, second_name, InMemory, Password, TableAlias);
    // A further dot means three parts: for db.t.ix the two names already read are the database and
    // the table, and the index follows the dot. A PASSWORD behind it has to be read here, as
    // ParseTableName stopped before it.
    if (Token.TokenType == tktDot) {
        if (!ReadNextToken())
            throw EDIZException(ec::DDLDropIndexParseUnexpectedEnd2, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
        DatabaseFileName = first_name;
        TableName = second_name;
        IndexName = NameOf(Token);
        ReadNextToken();
        if (IsReservedWord(Token, rwPASSWORD)) {
            if (!ReadNextToken() || !TokenTypeIn(Token.TokenType, TokenSets::Password))
                RaiseAtToken(ec::DDLDropIndexParseQuotedPasswordExpected, QuotedPasswordExpected);
            Password = NameOf(Token);
            ReadNextToken();
        }
    } else {
        // A single name ends up in second_name and leaves first_name empty. DROP INDEX ix is
        // refused for that reason, since the table cannot be found from the index name.
        if (first_name.empty())
            throw EDIZException(ec::DDLDropIndexParseTableNameExpected,
                                "Table name expected, but '%s' found at line %d, column %d",
                                {second_name, first.LineNum, first.ColumnNum});
        TableName = first_name;
        IndexName = second_name;
    }
    if (ReadCurrentToken())
        RaiseAtToken(ec::ParseUnexpectedToken, UnexpectedToken);
}

void TDIZDDLDropIndex::ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*)
{
    RowsAffected = 0;
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    OpenCommandTable(query, DatabaseFileName, database, table, InMemory, Password, TableName);
    // Frees the table even if DeleteIndex throws, in the same way as in TDIZDDLCreateIndex.
    auto freeTable = rtl::ScopeExit([&] { FreeCommandTable(table, database); });
    table->Open();
    table->DeleteIndex(IndexName);
    table->Close();
}

// ---------------------------------------------------------------------------
// Transactions

namespace {

// Starts a transaction on the database of the dataset that runs the command. Parse begins on START
// itself, unlike the table statements, which step past their current keyword first.
class TDIZSQLStartTransaction : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override
    {
        if (Token.TokenType == tktNone)
            RaiseBlank(ec::DDLDropIndexExecSQLBlankSQLCommand);
        if (!IsReservedWord(Token, rwSTART))
            RaiseTokenExpected(ec::DDLDropIndexExecSQLTokenExpected, "START");
        if (!ReadNextToken())
            throw EDIZException(ec::ExecSQLUnexpectedEnd, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
        if (!IsReservedWord(Token, rwTRANSACTION))
            RaiseTokenExpected(ec::DDLDropIndexExecSQLTokenExpected2, "TRANSACTION");
    }
    void ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*) override
    {
        // The database is looked up when the command runs, so a query without one is refused here
        // and not in Parse.
        QueryDatabase(query)->StartTransaction();
    }
};

class TDIZSQLCommit : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override
    {
        if (Token.TokenType == tktNone)
            RaiseBlank(ec::DDLDropIndexExecSQLBlankSQLCommand2);
        if (!IsReservedWord(Token, rwCOMMIT))
            RaiseTokenExpected(ec::DDLDropIndexExecSQLTokenExpected3, "COMMIT");
        // Reads to the end of the command and picks out FLUSH wherever it stands; other words
        // after COMMIT are skipped without an error.
        while (ReadNextToken())
            if (IsReservedWord(Token, rwFLUSH))
                FFlush = true;
    }
    void ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*) override
    {
        QueryDatabase(query)->Commit(FFlush);
    }
    // Passed to Commit as it is; it stays false unless Parse meets FLUSH.
    bool FFlush = false;
};

class TDIZSQLRollback : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override
    {
        if (Token.TokenType == tktNone)
            RaiseBlank(ec::DDLDropIndexExecSQLBlankSQLCommand3);
        // ROLLBACK is already the current token, so it is tested without reading on.
        if (!IsReservedWord(Token, rwROLLBACK))
            RaiseTokenExpected(ec::DDLDropIndexExecSQLTokenExpected4, "ROLLBACK");
    }
    void ExecSQL(data::TDataSet* query, bool, bool, bool&, TDIZAO*, TDIZCursor*) override
    {
        QueryDatabase(query)->Rollback();
    }
};

template <typename T> std::unique_ptr<TDIZSQLCommand> Make(TDIZLexer& lexer, data::TDataSet* query)
{
    // Gives every command class the same factory signature, so that a plain function pointer can
    // be registered. A class used here must be constructible from a lexer and a query, which is
    // why the transaction classes take over the base constructors.
    return std::make_unique<T>(lexer, query);
}

}  // namespace

void RegisterDDLStatements()
{
    using enum TDIZStatementKind;
    // Must have run before a statement of these kinds can be created. The factories only build the
    // command; Parse and ExecSQL are called on it afterwards.
    RegisterStatement(CreateTable, Make<TDIZDDLCreateTable>);
    RegisterStatement(AlterTable, Make<TDIZDDLAlterTable>);
    RegisterStatement(RenameTable, Make<TDIZDDLRenameTable>);
    RegisterStatement(DropTable, Make<TDIZDDLDropTable>);
    RegisterStatement(TruncateTable, Make<TDIZDDLTruncateTable>);
    RegisterStatement(CreateIndex, Make<TDIZDDLCreateIndex>);
    RegisterStatement(DropIndex, Make<TDIZDDLDropIndex>);
    RegisterStatement(StartTransaction, Make<TDIZSQLStartTransaction>);
    RegisterStatement(Commit, Make<TDIZSQLCommit>);
    RegisterStatement(Rollback, Make<TDIZSQLRollback>);
}

}  // namespace engine
