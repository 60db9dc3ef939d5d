/*
 * Presents the address table of an external ODBC database as an in-memory dataset and writes each
 * change straight back. Opening connects, reads the whole table once and finds its key; after
 * that, browsing needs no further queries. Posting or deleting a record first runs the matching
 * SQL statement and only then changes the memory copy, so a refused write leaves that copy as it
 * was. The table uses the connection's handle throughout and must be dropped before the connection
 * closes. Driver errors surface as database exceptions carrying the driver's own text.
 */
#include "app/external_address_db.h"

#include "platform/db/client_dataset.h"
#include "platform/db/db_types.h"
#include "platform/db/fields.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "toolkit/paths.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <vector>

namespace app {

namespace {

constexpr const char* TableName = "Adresse";

// The driver's diagnostics of a handle, one line each.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string out;
    // ODBC numbers diagnostic records from 1; the first number without a record ends the loop.
    // SQLSTATE and native code are fetched because the call delivers them, but only the text is
    // kept.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length)))
            break;
        if (!out.empty())
            out += "/n";
        out += reinterpret_cast<const char*>(text);
    }
    return out.empty() ? std::string("unbekannter Fehler des ODBC-Treibers") : out;
}

// Call it directly with the return code of the ODBC call: the next call on the same handle
// discards the diagnostics it reads.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what)
{
    if (!SQL_SUCCEEDED(rc))
        data::DatabaseError(what + ": " + diagnostics(type, handle));
}

// A statement handle for one call.
class Statement {
public:
    // When the allocation fails the constructor throws, so the destructor does not run and there
    // is no handle to free.
    explicit Statement(SQLHDBC dbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &FStmt)))
            data::DatabaseError("Keine Verbindung zur externen Adressdatenbank");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, FStmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return FStmt; }
    void check(SQLRETURN rc, const std::string& what) const { app::check(rc, SQL_HANDLE_STMT, FStmt, what); }

private:
    SQLHSTMT FStmt = SQL_NULL_HSTMT;
};

// How a column is held: its field type and the C type it travels as.
struct Column {
    std::string name;
    data::TFieldType type;
    int size;
    // The type the driver reported. It is needed again when a NULL is bound, where no value tells
    // the type.
    SQLSMALLINT sqlType;
};

// Chooses the field type for a driver column, and returns false for types the dataset does not
// carry, such as binary data. load() skips those columns, so no statement built here names them.
bool mapColumn(SQLSMALLINT sqlType, SQLULEN size, data::TFieldType& type, int& fieldSize)
{
    fieldSize = 0;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        // Sizes count bytes: a character may take four.
        if (size == 0 || size > 2000) {
            type = data::ftMemo;
        } else {
            type = data::ftString;
            fieldSize = int(size) * 4;
        }
        return true;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        type = data::ftMemo;
        return true;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        type = data::ftInteger;
        return true;
    case SQL_BIGINT:
        type = data::ftLargeint;
        return true;
    case SQL_BIT:
        type = data::ftBoolean;
        return true;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        type = data::ftFloat;
        return true;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
        type = data::ftDateTime;
        return true;
    default:
        return false;  // not shown, never written
    }
}

// Quotes an identifier for the driver's SQL dialect and doubles a quote character inside it: with
// " as the quote, a"b becomes "a""b". ODBC reports a single blank when the driver has no
// identifier quoting, and the name then stays bare.
std::string quoted(const std::string& name, const std::string& quote)
{
    if (quote.empty() || quote == " ")
        return name;
    std::string out = quote;
    for (char c : name) {
        out += c;
        if (std::string(1, c) == quote)
            out += c;
    }
    return out + quote;
}

}  // namespace

// The closing semicolon matters: openADO() appends a further attribute directly behind it.
std::string getAccessConStr(const std::string& file)
{
    return "DRIVER=Microsoft Access Driver (*.mdb); DBQ=" + toolkit::getFileName(file) + ";";
}

// ---- connection ---------------------------------------------------------------------

OdbcConnection::OdbcConnection() = default;

OdbcConnection::~OdbcConnection()
{
    Close();
}

// Drops an earlier connection, then builds environment, connection handle and session in that
// order. Each handle goes into its member as soon as it exists, so Close() can free it when a
// later step throws. On return the connection is open; every failure along the way that is checked
// raises.
void OdbcConnection::Open(const std::string& connectionString)
{
    Close();
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        data::DatabaseError("Der ODBC-Treiber-Manager kann nicht gestartet werden");
    FEnv = env;
    // The driver manager demands the ODBC version before it hands out a connection handle from
    // this environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "ODBC");
    FDbc = dbc;
    // SQLDriverConnect takes a non-const, zero-terminated buffer, hence the copy with the 0
    // appended.
    std::vector<SQLCHAR> text(connectionString.begin(), connectionString.end());
    text.push_back(0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        SQLDriverConnect(dbc, nullptr, text.data(), SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Read before Close(), which frees the handle the diagnostics hang on.
        const std::string why = diagnostics(SQL_HANDLE_DBC, dbc);
        Close();
        data::DatabaseError("Die externe Adressdatenbank kann nicht ge\xC3\xB6"
                            "ffnet werden: " +
                            why);
    }
    FConnected = true;
    SQLCHAR readOnly[8] = {};
    SQLSMALLINT length = 0;
    // A driver that does not answer counts as writable; a write it refuses then fails at the
    // statement instead.
    FReadOnly = SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, readOnly, sizeof readOnly, &length)) &&
                readOnly[0] == 'Y';
}

// Works from any half-built state: it disconnects only an established session, then frees the
// connection before the environment it came from. The members are reset, so a second call finds
// nothing to do.
void OdbcConnection::Close()
{
    if (FDbc) {
        if (FConnected)
            SQLDisconnect(FDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    }
    if (FEnv)
        SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
    FDbc = FEnv = nullptr;
    FConnected = FReadOnly = false;
}

// Returns false only for a path it refuses, leaving the connection closed. A driver that cannot
// open the file raises from Open() instead, so callers have to handle both outcomes.
bool openADO(OdbcConnection& connection, const std::string& file)
{
    connection.Close();
    const std::string path = toolkit::getFileName(file);
    // The path goes into the connection text as it stands: one that would
    // end its attribute early and add attributes of its own is refused.
    if (path.find_first_of(";{}\r\n") != std::string::npos)
        return false;
    // Drivers other than the one the text names call the file DATABASE.
    connection.Open(getAccessConStr(file) + "DATABASE=" + path + ";");
    return connection.Connected();
}

// ---- the table ------------------------------------------------------------------------

class OdbcAddressDb::Table : public data::TClientDataSet {
public:
    // Keeps a reference to the connection, which must outlive the table.
    explicit Table(OdbcConnection& connection) : FConnection(connection) { SetName("ADOAdresse"); }

    // Reads the whole table into memory; the connection must be open. Field definitions are
    // derived from the result's columns, the dataset is created from them, and then the rows are
    // appended one by one.
    void load()
    {
        auto* dbc = static_cast<SQLHDBC>(FConnection.Handle());
        SQLCHAR quote[8] = {};
        SQLSMALLINT length = 0;
        // Without an answer FQuote stays empty and quoted() leaves names bare.
        if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)))
            FQuote = reinterpret_cast<const char*>(quote);
        Statement st(dbc);
        st.check(SQLExecDirect(st.get(), (SQLCHAR*)("SELECT * FROM " + quoted(TableName, FQuote)).c_str(), SQL_NTS),
                 "Tabelle Adresse");
        SQLSMALLINT count = 0;
        SQLNumResultCols(st.get(), &count);
        // FColumns, the fields and shown share one index. If column 2 of three has an unmapped
        // type, shown is {1, 3} and field 1 is read from result column 3.
        std::vector<int> shown;  // result column of each field
        FieldDefs().Clear();
        FColumns.clear();
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(st.get(), SQLUSMALLINT(i), name, sizeof name, &nameLength, &sqlType, &size, &digits,
                           &nullable);
            Column c {reinterpret_cast<const char*>(name), data::ftUnknown, 0, sqlType};
            if (!mapColumn(sqlType, size, c.type, c.size))
                continue;
            FieldDefs().Add(c.name, c.type, c.size);
            FColumns.push_back(c);
            shown.push_back(i);
        }
        // Has to precede findKey(), which accepts a key column only if FindField() finds it among
        // the created fields.
        CreateDataSet();
        FKey.clear();
        findKey(dbc);
        while (SQL_SUCCEEDED(SQLFetch(st.get()))) {
            // Tells InternalPost() that this row comes from the database; otherwise each row read
            // would be inserted there a second time.
            FLoading = true;
            Append();
            // Result columns are read in ascending order, which many ODBC drivers require of
            // SQLGetData.
            for (size_t f = 0; f < FColumns.size(); ++f)
                readValue(st.get(), SQLUSMALLINT(shown[f]), *Fields().Fields(int(f)));
            Post();
            FLoading = false;
        }
        First();
    }

protected:
    // Saves the key values before the user can change them. An update searches by these, so a
    // record whose key was edited from 5 to 8 is still found under 5.
    void InternalEdit() override
    {
        FOldKey.clear();
        for (const std::string& k : FKey)
            FOldKey.push_back(FieldByName(k)->AsVariant());
        data::TClientDataSet::InternalEdit();
    }

    // Writes to the database first: if that throws, the inherited post does not run and the record
    // is not stored in memory. A number fetched by write() is in the field by the time the
    // inherited post stores the row.
    void InternalPost() override
    {
        if (!FLoading)
            write(State() == data::dsInsert ? Write::Insert : Write::Update);
        data::TClientDataSet::InternalPost();
    }

    // Takes the key from the current record, as no edit has saved it, and removes the row from
    // memory only after the database has deleted it.
    void InternalDelete() override
    {
        FOldKey.clear();
        for (const std::string& k : FKey)
            FOldKey.push_back(FieldByName(k)->AsVariant());
        write(Write::Delete);
        data::TClientDataSet::InternalDelete();
    }

private:
    enum class Write { Insert, Update, Delete };

    // Fills FKey from the driver's catalog; result column 4 of SQLPrimaryKeys is the column name.
    // If that yields nothing, AdrNr serves as the key when the table has such a field. With
    // neither, FKey stays empty and write() refuses updates and deletions.
    void findKey(SQLHDBC dbc)
    {
        Statement st(dbc);
        if (SQL_SUCCEEDED(SQLPrimaryKeys(st.get(), nullptr, 0, nullptr, 0, (SQLCHAR*)TableName, SQL_NTS))) {
            SQLCHAR name[256];
            SQLLEN length = 0;
            while (SQL_SUCCEEDED(SQLFetch(st.get())))
                if (SQL_SUCCEEDED(SQLGetData(st.get(), 4, SQL_C_CHAR, name, sizeof name, &length)) && length > 0 &&
                    FindField(reinterpret_cast<const char*>(name)))
                    FKey.push_back(reinterpret_cast<const char*>(name));
        }
        if (FKey.empty() && FindField("AdrNr"))
            FKey.push_back("AdrNr");
    }

    // Copies one result column into a field, converting by the field's type. A NULL leaves the
    // field untouched, which means null here, since both callers pass fields that hold no value
    // yet.
    static void readValue(SQLHSTMT st, SQLUSMALLINT col, data::TField& field)
    {
        SQLLEN indicator = 0;
        switch (field.DataType()) {
        case data::ftInteger:
        case data::ftLargeint: {
            // Both integer types are fetched as 64 bits, so one branch serves them and a large
            // number is not cut off.
            SQLBIGINT v = 0;
            if (SQL_SUCCEEDED(SQLGetData(st, col, SQL_C_SBIGINT, &v, 0, &indicator)) && indicator != SQL_NULL_DATA)
                field.SetAsLargeInt(v);
            return;
        }
        case data::ftBoolean: {
            SQLCHAR v = 0;
            if (SQL_SUCCEEDED(SQLGetData(st, col, SQL_C_BIT, &v, 0, &indicator)) && indicator != SQL_NULL_DATA)
                field.SetAsBoolean(v != 0);
            return;
        }
        case data::ftFloat: {
            double v = 0;
            if (SQL_SUCCEEDED(SQLGetData(st, col, SQL_C_DOUBLE, &v, 0, &indicator)) && indicator != SQL_NULL_DATA)
                field.SetAsFloat(v);
            return;
        }
        case data::ftDateTime: {
            SQL_TIMESTAMP_STRUCT v {};
            if (SQL_SUCCEEDED(SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &v, 0, &indicator)) &&
                indicator != SQL_NULL_DATA) {
                // Before day 0 (30 December 1899) the date part is negative while the time still
                // counts as a positive fraction, so it is subtracted: 29 December 1899, 06:00 is
                // -1 - 0.25 = -1.25. The ODBC fraction counts nanoseconds, so 123000000 gives 123
                // ms. An impossible date or time leaves the field null.
                rtl::TDateTime d = 0, t = 0;
                if (rtl::TryEncodeDate(v.year, v.month, v.day, d) &&
                    rtl::TryEncodeTime(v.hour, v.minute, v.second, int(v.fraction / 1000000), t))
                    field.SetAsDateTime(d >= 0 ? d + t : d - t);
            }
            return;
        }
        default: {
            std::string text;
            char buffer[4096];
            // Fetches long text in pieces. Each full piece holds 4095 bytes plus the terminator,
            // and the indicator tells what was left before the call: for 10000 bytes it is 10000,
            // 5905 and 1810, giving 4095 + 4095 + 1810. The last piece returns SQL_SUCCESS, the
            // earlier ones SQL_SUCCESS_WITH_INFO.
            for (;;) {
                const SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA)
                    break;
                const size_t got = (indicator == SQL_NO_TOTAL || size_t(indicator) >= sizeof buffer)
                                       ? sizeof buffer - 1
                                       : size_t(indicator);
                text.append(buffer, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            if (indicator != SQL_NULL_DATA)
                field.SetAsString(text);
            return;
        }
        }
    }

    // One parameter's value, kept alive until the statement ran.
    struct Param {
        // The defaults describe text; paramOf() replaces them for numbers and dates. The indicator
        // holds the byte length of a text or marks a NULL, and ODBC ignores it otherwise for
        // fixed-size types.
        SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
        std::string text;
        SQLBIGINT integer = 0;
        double real = 0;
        SQL_TIMESTAMP_STRUCT stamp {};
        SQLLEN indicator = 0;
    };

    // Converts a field value into the C type and SQL type it is bound with. Values go out in a few
    // wide types and the database converts them to the column's own.
    static Param paramOf(const rtl::Variant& v, const Column& c)
    {
        Param p;
        if (v.IsNull()) {
            p.indicator = SQL_NULL_DATA;
            // A NULL carries no type of its own, so the column's reported type is passed on.
            p.sqlType = c.sqlType;
            return p;
        }
        switch (c.type) {
        case data::ftInteger:
        case data::ftLargeint:
        case data::ftBoolean:
            p.cType = SQL_C_SBIGINT;
            p.sqlType = SQL_BIGINT;
            p.integer = v.ToInt64();
            break;
        case data::ftFloat:
            p.cType = SQL_C_DOUBLE;
            p.sqlType = SQL_DOUBLE;
            p.real = v.ToDouble();
            break;
        case data::ftDateTime: {
            int y, m, d, h, n, s, ms;
            rtl::DecodeDate(v.ToDouble(), y, m, d);
            rtl::DecodeTime(v.ToDouble(), h, n, s, ms);
            p.cType = SQL_C_TYPE_TIMESTAMP;
            p.sqlType = SQL_TYPE_TIMESTAMP;
            // The reverse of readValue(): 123 ms goes out as a fraction of 123000000 nanoseconds.
            p.stamp = {SQLSMALLINT(y),  SQLUSMALLINT(m), SQLUSMALLINT(d),           SQLUSMALLINT(h),
                       SQLUSMALLINT(n), SQLUSMALLINT(s), SQLUINTEGER(ms) * 1000000u};
            break;
        }
        default:
            p.text = v.ToString();
            p.sqlType = c.type == data::ftMemo ? SQL_LONGVARCHAR : SQL_VARCHAR;
            // An explicit length, so the driver does not look for a terminating zero.
            p.indicator = SQLLEN(p.text.size());
            break;
        }
        return p;
    }

    // Finds a key's column without regard to case, since key names come from the catalog or the
    // AdrNr fallback rather than from FColumns. The error call raises, so there is no path without
    // a result.
    const Column& column(const std::string& name) const
    {
        for (const Column& c : FColumns)
            if (rtl::AnsiSameText(c.name, name))
                return c;
        data::DatabaseError("Feld " + name + " fehlt");
    }

    // Builds and runs the statement for one record. An insert names only the fields with a value;
    // an update sets all columns; update and deletion both select the row by the key saved in
    // FOldKey. Throws on refusal or failure, which keeps the calling Internal method from changing
    // the memory copy.
    void write(Write kind)
    {
        const std::string refused = "Die Adresse wurde nicht in die externe Adressdatenbank geschrieben";
        if (FConnection.ReadOnly())
            data::DatabaseError(refused + ": die externe Adressdatenbank ist schreibgesch\xC3\xBCtzt.");
        // Without a key there is no condition to pick out one row, so only inserts are possible.
        if (kind != Write::Insert && FKey.empty())
            data::DatabaseError(refused + ": die Tabelle Adresse hat keinen Schl\xC3\xBCssel.");
        std::vector<Param> params;
        std::string sql;
        const std::string table = quoted(TableName, FQuote);
        std::vector<size_t> nullKeys;  // insert: key fields the database numbers
        if (kind == Write::Insert) {
            std::string names, marks;
            for (size_t f = 0; f < FColumns.size(); ++f) {
                const rtl::Variant v = Fields().Fields(int(f))->AsVariant();
                if (v.IsNull()) {
                    // Null fields are left out so that the database applies its defaults; a null
                    // key field is also remembered, to be read back after the insert.
                    for (const std::string& k : FKey)
                        if (rtl::AnsiSameText(k, FColumns[f].name))
                            nullKeys.push_back(f);
                    continue;
                }
                names += (names.empty() ? "" : ", ") + quoted(FColumns[f].name, FQuote);
                marks += marks.empty() ? "?" : ", ?";
                params.push_back(paramOf(v, FColumns[f]));
            }
            // With AdrNr null and Name and Ort filled, this gives INSERT INTO Adresse (Name, Ort)
            // VALUES (?, ?), plus quotes, and AdrNr's index in nullKeys.
            sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
        } else {
            if (kind == Write::Update) {
                sql = "UPDATE " + table + " SET ";
                for (size_t f = 0; f < FColumns.size(); ++f) {
                    sql += (f ? ", " : "") + quoted(FColumns[f].name, FQuote) + " = ?";
                    // Nulls are sent here as well, otherwise a field the user emptied would keep
                    // its old value in the database.
                    params.push_back(paramOf(Fields().Fields(int(f))->AsVariant(), FColumns[f]));
                }
            } else {
                sql = "DELETE FROM " + table;
            }
            // Key parameters follow the SET parameters because markers are bound by position. A
            // key of two fields gives WHERE a = ? AND b = ?.
            for (size_t k = 0; k < FKey.size(); ++k) {
                sql += (k ? " AND " : " WHERE ") + quoted(FKey[k], FQuote) + " = ?";
                params.push_back(paramOf(FOldKey.at(k), column(FKey[k])));
            }
        }
        auto* dbc = static_cast<SQLHDBC>(FConnection.Handle());
        {
            // The inner block frees this statement before the number is queried, as some drivers
            // allow just one active statement per connection.
            Statement st(dbc);
            st.check(SQLPrepare(st.get(), (SQLCHAR*)sql.c_str(), SQL_NTS), refused);
            // Binding stores addresses, not values. It therefore starts only once params is
            // complete, since growing the vector would move its elements, and params must live
            // until SQLExecute returns.
            for (size_t i = 0; i < params.size(); ++i) {
                Param& p = params[i];
                void* value = p.cType == SQL_C_SBIGINT          ? static_cast<void*>(&p.integer)
                              : p.cType == SQL_C_DOUBLE         ? static_cast<void*>(&p.real)
                              : p.cType == SQL_C_TYPE_TIMESTAMP ? static_cast<void*>(&p.stamp)
                                                                : static_cast<void*>(p.text.data());
                // Drivers may reject a column size of 0 for text, so an empty string or a NULL is
                // bound with size 1; the indicator still gives the true length.
                const SQLULEN size = p.cType == SQL_C_CHAR ? std::max<SQLULEN>(p.text.size(), 1) : 0;
                st.check(SQLBindParameter(st.get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, p.cType, p.sqlType, size, 0,
                                          value, SQLLEN(p.text.size()), &p.indicator),
                         refused);
            }
            st.check(SQLExecute(st.get()), refused);
            SQLLEN rows = -1;
            SQLRowCount(st.get(), &rows);
            // No row matched the saved key. A driver that cannot count leaves or returns -1, which
            // passes.
            if (kind != Write::Insert && rows == 0)
                data::DatabaseError(refused + ": sie wurde inzwischen an einem anderen Ort gel\xC3\xB6scht.");
        }
        // The number the database gave a new address.
        for (size_t f : nullKeys) {
            // Only whole-number keys can have been numbered by the database; other null keys stay
            // null.
            if (FColumns[f].type != data::ftInteger && FColumns[f].type != data::ftLargeint)
                continue;
            Statement st(dbc);
            const std::string max = "SELECT MAX(" + quoted(FColumns[f].name, FQuote) + ") FROM " + table;
            // The insert has already gone through, so a failure here raises nothing and just
            // leaves the field null.
            if (SQL_SUCCEEDED(SQLExecDirect(st.get(), (SQLCHAR*)max.c_str(), SQL_NTS)) &&
                SQL_SUCCEEDED(SQLFetch(st.get())))
                readValue(st.get(), 1, *Fields().Fields(int(f)));
        }
    }

    OdbcConnection& FConnection;
    // Identifier quote of the connected driver, set by load() and used for each statement.
    std::string FQuote;
    std::vector<Column> FColumns;  // in the order of the fields
    std::vector<std::string> FKey;
    // Key values as the database knows them, in the order of FKey; filled when an edit or a
    // deletion begins.
    std::vector<rtl::Variant> FOldKey;
    bool FLoading = false;
};

// ---- the external database ------------------------------------------------------------

OdbcAddressDb::OdbcAddressDb() = default;

OdbcAddressDb::~OdbcAddressDb()
{
    close();
}

// Returns false for a refused path and raises when connecting or reading fails. Any table opened
// earlier is gone in either case.
bool OdbcAddressDb::open(const std::string& path)
{
    close();
    if (!openADO(FConnection, path))
        return false;
    FTable = std::make_unique<Table>(FConnection);
    // If load() throws, the guard drops the half-filled table and the connection, so the object is
    // closed again rather than half open. Dismiss() keeps both once loading has succeeded.
    auto closeOnFailure = rtl::ScopeExit([this] { close(); });
    FTable->load();
    closeOnFailure.Dismiss();
    return true;
}

// Null until open() has succeeded. The object stays owned here, so the pointer must not be used
// after close() or another open().
data::TDataSet* OdbcAddressDb::table()
{
    return FTable && FTable->Active() ? FTable.get() : nullptr;
}

// The table goes first because it works through FConnection.
void OdbcAddressDb::close()
{
    FTable.reset();
    FConnection.Close();
}

}  // namespace app
