#include "engine/components/query_component.h"

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/query_processor.h"
#include "engine/expression/sql_lexer.h"
#include "platform/db/db_types.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <limits>

namespace engine {

namespace {

constexpr const char* NoSQLStatement = "No SQL statement available";
// A colon between two double quotes is text, not a parameter marker: it is
// hidden from the parameter parser and put back afterwards.
constexpr std::string_view QuotedColon = "\":\"";
constexpr std::string_view CutColon = "\"<cut colon>\"";

// The words of an SQL text for the provider's questions: names (quotes,
// brackets and backquotes removed, quoted ones marked), single characters
// for punctuation; string literals and comments are skipped.
struct SqlWord {
    std::string Text;
    bool Quoted = false;
};

std::vector<SqlWord> SqlWords(const std::string& sql)
{
    std::vector<SqlWord> words;
    const size_t n = sql.size();
    size_t i = 0;
    auto isNameChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) != 0 || c == '_' || c == '$' || c == '.' || u >= 0x80;
    };
    while (i < n) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'') {
            // A string literal: no name.
            size_t j = i + 1;
            while (j < n && !(sql[j] == '\'' && !(j + 1 < n && sql[j + 1] == '\'')))
                j += sql[j] == '\'' ? 2 : 1;
            words.push_back({"'", false});
            i = j < n ? j + 1 : n;
        } else if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const size_t end = sql.find(close, i + 1);
            const size_t stop = end == std::string::npos ? n : end;
            words.push_back({sql.substr(i + 1, stop - i - 1), true});
            i = stop < n ? stop + 1 : n;
        } else if (isNameChar(c)) {
            size_t j = i;
            while (j < n && isNameChar(sql[j]))
                ++j;
            words.push_back({sql.substr(i, j - i), false});
            i = j;
        } else {
            words.push_back({std::string(1, c), false});
            ++i;
        }
    }
    return words;
}

bool IsWord(const SqlWord& word, const char* keyword)
{
    return !word.Quoted && rtl::SameText(word.Text, keyword);
}

int32_t RowCount32(int64_t rows)
{
    // A count beyond the 32-bit range is shown as the largest one rather
    // than wrapped into a wrong (possibly negative) number.
    if (rows > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (rows < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rows);
}

// Runs action with the dataset's flag set; the flag goes again also when
// action raises, and then the action's error is the one reported.
void WithDBFlag(TDIZDataSet& dataset, int flag, const std::function<void()>& action)
{
    dataset.SetDBFlag(flag, true);
    try {
        action();
    } catch (...) {  // not a guard: clearing the flag may raise on the normal way out
        try {
            dataset.SetDBFlag(flag, false);
        } catch (...) {  // swallowed: the action's own error is the one raised
        }
        throw;
    }
    dataset.SetDBFlag(flag, false);
}

}  // namespace

// --- data link ----------------------------------------------------------------------------

void TDIZQueryDataLink::ActiveChanged()
{
    if (FQuery->Active())
        FQuery->RefreshParams();
}

void TDIZQueryDataLink::RecordChanged(data::TField* field)
{
    // A null field: the master moved or was refreshed; an edit of one
    // master field does not run the query again.
    if (field == nullptr && FQuery->Active())
        FQuery->RefreshParams();
}

void TDIZQueryDataLink::CheckBrowseMode()
{
    if (FQuery->Active())
        FQuery->CheckBrowseMode();
}

data::TDataSet* TDIZQueryDataLink::GetDetailDataSet() const
{
    return FQuery;
}

// --- construction ---------------------------------------------------------------------------

TDIZQuery::TDIZQuery(data::TComponent* owner) : TDIZDataSet(owner), FDataLink(std::make_unique<TDIZQueryDataLink>(this))
{
    FSQL.OnChange = [this](rtl::TStrings&) { QueryChanged(); };
    // A query runs again and again over the same columns.
    SetKeepDefaultFields(true);
}

TDIZQuery::~TDIZQuery()
{
    BeginDestroy();
    FSQL.OnChange = nullptr;
    try {
        Disconnect();
    } catch (...) {  // swallowed: a query going away does not stop for a failing disconnect
    }
    // Whatever a failed disconnect left: the result cursor belongs to the
    // statement, which goes with the query, so the dataset must not reach
    // it afterwards.
    if (Handle() != nullptr)
        DestroyHandle();
    FreeStatement();
    FPrepared = false;
    FDataLink->SetDataSource(nullptr);
}

// --- properties -----------------------------------------------------------------------------

void TDIZQuery::SetSQL(const rtl::TStrings& value)
{
    if (value.Text() == FSQL.Text())
        return;
    CloseAndUnprepare();
    FSQL.BeginUpdate();
    try {
        FSQL.Assign(value);
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        FSQL.EndUpdate();
        throw;
    }
    FSQL.EndUpdate();
}

void TDIZQuery::SetParams(const data::TParams& value)
{
    FParams.AssignValues(value);
}

data::TParam& TDIZQuery::ParamByName(const std::string& name)
{
    return FParams.ParamByName(name);
}

data::TDataSource* TDIZQuery::DataSource() const
{
    return FDataLink->DataSource();
}

void TDIZQuery::SetDataSource(data::TDataSource* value)
{
    if (value != nullptr && IsLinkedTo(value))
        data::DatabaseError(data::msg::CircularDataLink, this);
    FDataLink->SetDataSource(value);
}

data::TDataSource* TDIZQuery::GetDataSource() const
{
    return FDataLink->DataSource();
}

void TDIZQuery::QueryChanged()
{
    if (Loading()) {
        // The parameters come with the form.
        FText = FParams.ParseSQL(FSQL.Text(), false);
        return;
    }
    CloseAndUnprepare();
    FSQLBinary.reset();
    if (FParamCheck || DesignMode()) {
        data::TParams list;
        const std::string parsed =
            list.ParseSQL(rtl::StringReplace(FSQL.Text(), QuotedColon, CutColon, rtl::rfReplaceAll), true);
        FText = rtl::StringReplace(parsed, CutColon, QuotedColon, rtl::rfReplaceAll);
        list.AssignValues(FParams);
        FParams.Clear();
        FParams.Assign(list);
    } else {
        FText = FSQL.Text();
    }
    DataEvent(data::dePropertyChange, 0);
}

// --- form streaming ---------------------------------------------------------------------------

void TDIZQuery::ReadBinaryData(rtl::TStream& stream)
{
    const int64_t size = stream.Size() - stream.Position();
    auto data = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (!data->empty())
        stream.ReadBuffer(data->data(), static_cast<int64_t>(data->size()));
    FSQLBinary = std::move(data);
}

void TDIZQuery::WriteBinaryData(rtl::TStream& stream) const
{
    if (FSQLBinary && !FSQLBinary->empty())
        stream.WriteBuffer(FSQLBinary->data(), static_cast<int64_t>(FSQLBinary->size()));
}

bool TDIZQuery::ParamDataStored(const TDIZQuery* ancestor) const
{
    if (ancestor != nullptr)
        return !FParams.IsEqual(ancestor->FParams);
    return FParams.Count() > 0;
}

// --- preparing and running ---------------------------------------------------------------------

void TDIZQuery::SetPrepared(bool value)
{
    if (value)
        Prepare();
    else
        UnPrepare();
}

void TDIZQuery::Prepare()
{
    const bool held = DBFlag(dbfPrepared);
    SetDBFlag(dbfPrepared, true);
    try {
        SetPreparedState(true);
    } catch (...) {  // not a guard: clearing the flag closes the database, which may raise
        // A prepare that failed holds nothing it did not hold before.
        if (!held) {
            try {
                SetDBFlag(dbfPrepared, false);
            } catch (...) {  // swallowed: the prepare's own error is the one raised
            }
        }
        throw;
    }
}

void TDIZQuery::UnPrepare()
{
    std::exception_ptr failure;
    try {
        SetPreparedState(false);
    } catch (...) {  // held until the flag is cleared
        failure = std::current_exception();
    }
    SetDBFlag(dbfPrepared, false);
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZQuery::ExecSQL()
{
    CheckInactive();
    WithDBFlag(*this, dbfExecuting, [this] { RunStatement(false); });
}

int32_t TDIZQuery::RowsAffected() const
{
    if (FPrepared && FStmtHandle)
        return RowCount32(FStmtHandle->RowsAffected());
    return FRowsAffected;
}

void TDIZQuery::CloseAndUnprepare()
{
    Close();
    UnPrepare();
}

void TDIZQuery::Disconnect()
{
    // The database or the query goes away: the dataset's disconnect closes
    // also when the close fails (a pending edit whose cancel fails, a
    // BeforeClose that refuses), the statement with its result goes as
    // well, then the failure passes on.
    std::exception_ptr failure;
    try {
        TDIZDataSet::Disconnect();
    } catch (...) {  // held: the statement is unprepared too, then the first error is raised
        failure = std::current_exception();
    }
    try {
        UnPrepare();
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZQuery::SetDBFlag(int flag, bool value)
{
    if (!value && flag >= 0 && flag < 16 && (DBFlags() & ~(1u << flag)) == 0) {
        std::exception_ptr failure;
        try {
            SetPreparedState(false);
        } catch (...) {  // held until the flag is cleared
            failure = std::current_exception();
        }
        TDIZDataSet::SetDBFlag(flag, value);
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    TDIZDataSet::SetDBFlag(flag, value);
}

void TDIZQuery::SetPreparedState(bool value)
{
    if (Handle() != nullptr) {
        if (value)
            throw EDIZException(ec::SetPreparedStateCannotPerformThis,
                                "Cannot perform this operation on an open dataset");
        // The result belongs to the statement about to be freed: a query
        // still showing it closes first, so that no buffer of the dataset
        // outlives the cursor.
        if (Active())
            Close();
        if (Handle() != nullptr)
            DestroyHandle();
    }
    if (value == FPrepared)
        return;
    if (value) {
        FRowsAffected = -1;
        FCheckRowsAffected = true;
        const std::string text = FSQL.Text();
        if (text.size() < 2)
            throw EDIZException(ec::SetPreparedStateNoSQLStatement, NoSQLStatement);
        CreateStatement(text);
    } else {
        if (FCheckRowsAffected)
            FRowsAffected = RowsAffected();
        FreeStatement();
    }
    FPrepared = value;
}

void TDIZQuery::CreateStatement(const std::string& sqlText)
{
    std::unique_ptr<TDIZQueryProcessor> processor = CreateQueryProcessor(this, FRequestLive, InMemory());
    processor->PrepareStatement(sqlText);
    FStmtHandle = std::move(processor);
}

void TDIZQuery::FreeStatement()
{
    FStmtHandle.reset();
}

TDIZCursor* TDIZQuery::RunStatement(bool getCursor)
{
    if (FSQL.Count() == 0)
        throw EDIZException(ec::RunStatementNoSQLStatement, NoSQLStatement);
    SetPreparedState(true);
    if (DataSource() != nullptr)
        SetParamsFromDataSource();
    TDIZCursor* cursor = BindParamsAndRun(getCursor);
    FCheckRowsAffected = cursor == nullptr;
    return cursor;
}

void TDIZQuery::SetParamsFromDataSource()
{
    data::TDataSource* source = DataSource();
    if (source == nullptr || source->DataSet() == nullptr)
        return;
    data::TDataSet* master = source->DataSet();
    master->FieldDefs().Update();
    for (int i = 0; i < FParams.Count(); ++i) {
        data::TParam& param = FParams[i];
        if (param.Bound)
            continue;
        param.AssignField(*master->FieldByName(param.Name));
        param.Bound = false;
        if (param.IsNull())
            param.DataType = data::ftInteger;
    }
}

TDIZCursor* TDIZQuery::BindParamsAndRun(bool getCursor)
{
    if (FParams.Count() > 0) {
        TDIZSQLParams& list = FStmtHandle->SQLParams();
        // The entries of the last run are written over when they are the
        // same parameters: a value of the entry's type goes into the block
        // it holds.
        bool reuse = list.Count() == FParams.Count();
        for (int i = 0; reuse && i < FParams.Count(); ++i)
            reuse = list.Items(i).Name == FParams[i].Name;
        if (!reuse)
            list.Clear();
        for (int i = 0; i < FParams.Count(); ++i) {
            const data::TParam& param = FParams[i];
            TDIZSQLParam& entry = reuse ? list.Items(i) : list.AddCreated();
            if (!reuse)
                entry.Name = param.Name;
            if (param.DataType == data::ftUnknown) {
                entry.Clear(TDIZBaseFieldType::bftUnknown);
            } else {
                const TDIZBaseFieldType type = AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(param.DataType));
                if (param.IsNull() || entry.IsNull() || entry.DataType() != type)
                    entry.Clear(type);
            }
            if (param.IsNull())
                continue;
            // A value is written into the entry's type: converted unless the
            // kind of value fixes the type (BLOB bytes, memo text).
            switch (param.DataType) {
            case data::ftUnknown:
                break;
            case data::ftTime:
                entry.SetAsTTime(param.AsDateTime());
                break;
            case data::ftBlob:
            case data::ftGraphic: {
                const std::string bytes = param.AsBlob();
                entry.Clear(TDIZBaseFieldType::bftBlob);
                entry.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), TDIZBaseFieldType::bftBlob, true);
                break;
            }
            case data::ftMemo:
            case data::ftFmtMemo:
                entry.Clear(TDIZBaseFieldType::bftVarchar);
                entry.SetAsAnsiString(param.AsString());
                break;
            case data::ftWideMemo:
                entry.Clear(TDIZBaseFieldType::bftWideVarchar);
                entry.SetAsWideString(param.AsWideString());
                break;
            default:
                entry.SetAsVariant(param.Value());
                break;
            }
        }
    }
    if (!getCursor) {
        FStmtHandle->ExecuteQuery();
        return nullptr;
    }
    TDIZCursor* cursor = FStmtHandle->OpenQuery();
    if (cursor != nullptr) {
        cursor->FSettingProjection = true;
        SetExternalHandle(cursor);
    }
    SetReadOnly(FStmtHandle->ResultReadOnly() || (Database() != nullptr && Database()->ReadOnly()));
    return cursor;
}

TDIZCursor* TDIZQuery::CreateHandle()
{
    TDIZDatabase* database = Database();
    const bool silent = database != nullptr && database->SilentMode();
    if (database != nullptr)
        database->SetSilentMode(true);
    auto restoreSilent = rtl::ScopeExit([database, silent] {
        if (database != nullptr)
            database->SetSilentMode(silent);
    });
    return ExternalHandle() != nullptr ? ExternalHandle() : RunStatement(true);
}

void TDIZQuery::InternalRefresh()
{
    if (!Active())
        return;
    if (ReadOnly()) {
        // The result is a snapshot of the text's run: run it again.
        Close();
        Open();
        return;
    }
    TDIZDataSet::InternalRefresh();
}

void TDIZQuery::RefreshParams()
{
    DisableControls();
    try {
        data::TDataSource* source = FDataLink->DataSource();
        if (source != nullptr && source->DataSet() != nullptr && source->DataSet()->Active() &&
            source->DataSet()->State() != data::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {  // not a guard: EnableControls may raise
        EnableControls();
        throw;
    }
    EnableControls();
}

void TDIZQuery::GetDetailLinkFields(std::vector<data::TField*>& masterFields, std::vector<data::TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
    data::TDataSource* source = DataSource();
    if (source == nullptr || source->DataSet() == nullptr)
        return;
    data::TDataSet* master = source->DataSet();
    for (int i = 0; i < FParams.Count(); ++i) {
        data::TField* masterField = master->FindField(FParams[i].Name);
        if (masterField == nullptr)
            continue;
        masterFields.push_back(masterField);
        if (data::TField* own = FindField(FParams[i].Name))
            detailFields.push_back(own);
    }
}

// --- provider support ----------------------------------------------------------------------------

void TDIZQuery::PSSetParams(const data::TParams& params)
{
    if (params.Count() > 0)
        FParams.Assign(params);
    Close();
}

void TDIZQuery::PSSetCommandText(const std::string& text)
{
    if (!text.empty())
        FSQL.SetText(text);
}

std::string TDIZQuery::PSGetTableName() const
{
    const std::vector<SqlWord> words = SqlWords(FSQL.Text());
    if (words.empty() || !IsWord(words[0], "SELECT"))
        return {};
    for (size_t i = 1; i < words.size(); ++i) {
        if (!IsWord(words[i], "FROM"))
            continue;
        if (i + 1 >= words.size() || (!words[i + 1].Quoted && words[i + 1].Text.size() == 1 &&
                                      std::isalnum(static_cast<unsigned char>(words[i + 1].Text[0])) == 0))
            return {};
        const std::string table = words[i + 1].Text;
        // One table only: a list or a join has no single table to update.
        size_t next = i + 2;
        if (next < words.size() && !IsWord(words[next], "WHERE") && !IsWord(words[next], "ORDER") &&
            !IsWord(words[next], "GROUP") && !IsWord(words[next], "HAVING") && !IsWord(words[next], "UNION") &&
            words[next].Text != ";") {
            // An alias may follow the table.
            if (IsWord(words[next], "AS"))
                ++next;
            ++next;
            if (next < words.size() && !IsWord(words[next], "WHERE") && !IsWord(words[next], "ORDER") &&
                !IsWord(words[next], "GROUP") && !IsWord(words[next], "HAVING") && !IsWord(words[next], "UNION") &&
                words[next].Text != ";")
                return {};
        }
        return table;
    }
    return {};
}

std::unique_ptr<data::TIndexDef> TDIZQuery::PSGetDefaultOrder() const
{
    const std::vector<SqlWord> words = SqlWords(FSQL.Text());
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (!IsWord(words[i], "ORDER") || !IsWord(words[i + 1], "BY"))
            continue;
        auto index = std::make_unique<data::TIndexDef>();
        size_t j = i + 2;
        while (j < words.size()) {
            std::string name = words[j].Text;
            // A qualified column names its field after the last dot.
            if (!words[j].Quoted) {
                const size_t dot = name.rfind('.');
                if (dot != std::string::npos)
                    name = name.substr(dot + 1);
            }
            if (name.empty() || name == ";")
                break;
            ++j;
            bool descending = false;
            if (j < words.size() && (IsWord(words[j], "ASC") || IsWord(words[j], "DESC"))) {
                descending = IsWord(words[j], "DESC");
                ++j;
            }
            index->Fields += (index->Fields.empty() ? "" : ";") + name;
            if (descending)
                index->DescFields += (index->DescFields.empty() ? "" : ";") + name;
            if (j >= words.size() || words[j].Text != ",")
                break;
            ++j;
        }
        if (index->Fields.empty())
            return nullptr;
        return index;
    }
    return nullptr;
}

// --- the dataset's provider statement -----------------------------------------------------------

int32_t TDIZDataSet::PSExecuteStatement(const std::string& sql, const data::TParams* params)
{
    int32_t rows = 0;
    WithDBFlag(*this, dbfProvider, [&] {
        TDIZQuery query(nullptr);
        query.SetDatabaseName(DatabaseName());
        query.SetSessionName(SessionName());
        query.SetInMemory(InMemory());
        query.SQL().SetText(sql);
        if (params != nullptr)
            query.Params().Assign(*params);
        query.ExecSQL();
        rows = query.RowsAffected();
    });
    return rows;
}

}  // namespace engine
