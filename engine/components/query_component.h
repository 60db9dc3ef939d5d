// The query component: a dataset that runs SQL text.
//
// The text lives in a string list (SQL) and its ":name" parameters in the
// platform's parameter list (Params); both follow each other: a change of
// the text closes and unprepares the query and, with ParamCheck, rebuilds
// the parameter list from the text (values of names still used are kept).
// Preparing creates the SQL processor and hands it the text; every run
// clears the processor's parameter list and fills it again from Params, so
// each run sees the current values.  Open shows the result cursor of the
// text's last statement as the query's records (the cursor belongs to the
// statement: the query never frees it); ExecSQL runs statements without a
// result, several separated by ";" in one text, and RowsAffected gives the
// sum of the rows they changed.
//
// A query whose DataSource shows another dataset is a detail query: its
// parameters without a value of their own take the master's field of the
// same name, and the query runs again whenever the master moves to another
// record (not when a master field is edited, nor while the master edits a
// key).
//
// Life cycle: unprepared (no statement), prepared (statement holds the
// text), open (statement, result cursor, records).  Open prepares on the
// way; Close unprepares again unless Prepare was called; ExecSQL prepares,
// runs and, unless prepared explicitly, unprepares at once.
//
// Errors: EDIZException 20034 "No SQL statement available" (running an
// empty list), 30142 (the same text: preparing a text shorter than 2
// characters), 30141 "Cannot perform this operation on an open dataset"
// (preparing while a result is shown); parse and run errors of the text
// come from the SQL processor unchanged.  Usage errors are the dataset
// model's database errors.
#pragma once

#include "engine/components/dataset_component.h"
#include "platform/db/data_links.h"
#include "platform/db/params.h"
#include "platform/rtl/stringlist.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStream;
}

namespace engine {

class TDIZQuery;
class TDIZQueryProcessor;

// The query's link to its master: re-runs the query when the master opens,
// closes or moves.
class TDIZQueryDataLink : public data::TDetailDataLink {
public:
    explicit TDIZQueryDataLink(TDIZQuery* query) : FQuery(query) {}

protected:
    void ActiveChanged() override;
    void RecordChanged(data::TField* field) override;
    void CheckBrowseMode() override;
    data::TDataSet* GetDetailDataSet() const override;

private:
    TDIZQuery* FQuery;
};

class TDIZQuery : public TDIZDataSet {
public:
    explicit TDIZQuery(data::TComponent* owner = nullptr);
    ~TDIZQuery() override;
    const char* ClassName() const override { return "TDIZQuery"; }

    // --- properties -------------------------------------------------------

    // The text; its change event runs QueryChanged.  Edit it in place
    // (SQL().SetText, Add, Clear ...) or assign a whole list with SetSQL.
    rtl::TStringList& SQL() { return FSQL; }
    const rtl::TStringList& SQL() const { return FSQL; }
    // A text that differs from the current one closes and unprepares the
    // query, then the list takes the lines; the same text does nothing.
    void SetSQL(const rtl::TStrings& value);
    data::TParams& Params() { return FParams; }
    const data::TParams& Params() const { return FParams; }
    // Copies the values of value into the parameters of the same names.
    void SetParams(const data::TParams& value);
    // The platform's error "Parameter '%s' not found" for a missing name.
    data::TParam& ParamByName(const std::string& name);
    uint16_t ParamCount() const { return static_cast<uint16_t>(FParams.Count()); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool value) { FParamCheck = value; }
    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool value) { FRequestLive = value; }

    // The master of a detail query.  "Circular datalinks are not allowed"
    // when the query is already linked to value.
    data::TDataSource* DataSource() const;
    void SetDataSource(data::TDataSource* value);

    bool Prepared() const { return FPrepared; }
    void SetPrepared(bool value);
    // Holds the database (DB flag 1) and creates the statement.
    void Prepare();
    void UnPrepare();
    // Runs the text's statements; refused on an open query.  The database
    // is held only for the run (DB flag 2), also when it fails.
    void ExecSQL();
    // While prepared the statement's current count; else the count kept
    // when the statement was freed: -1 after creation, after a prepare and
    // after a result set was opened and closed, the total over all
    // statements after an ExecSQL.
    int32_t RowsAffected() const;

    // The SQL processor while prepared (owned by the query).
    TDIZQueryProcessor* StmtHandle() const { return FStmtHandle.get(); }
    // The text with the parameters replaced by the platform's markers; not
    // used to run anything.
    const std::string& Text() const { return FText; }

    // --- form streaming ---------------------------------------------------

    // The stored binary property "Data": dropped on every change of the SQL
    // text, used by nothing else.
    const std::vector<uint8_t>* SQLBinary() const { return FSQLBinary.get(); }
    // Reads the whole rest of the stream into SQLBinary.
    void ReadBinaryData(rtl::TStream& stream);
    // Writes SQLBinary as it was read; only when HasBinaryData.
    void WriteBinaryData(rtl::TStream& stream) const;
    bool HasBinaryData() const { return FSQLBinary != nullptr; }
    // Whether the parameter collection "ParamData" is written: it differs
    // from the inherited form's, or without one, there is a parameter.
    bool ParamDataStored(const TDIZQuery* ancestor) const;
    // Starts reading from a form: while loading, a text change only parses
    // the text (the stored parameters come with the form).  Loaded ends it.
    void BeginLoading() { SetLoading(true); }

    // --- overridden operations of the dataset -------------------------------

    // Closes, then unprepares; called when the database closes and when
    // the query goes.  A close that fails (a pending edit whose cancel
    // fails, a BeforeClose that refuses) still closes the query and frees
    // its statement, so that no result cursor outlives the engine session;
    // the failure passes on afterwards.
    void Disconnect() override;
    bool IsQuery() const override { return true; }
    // Letting go of the last flag frees the statement and its result first.
    void SetDBFlag(int flag, bool value) override;
    data::TDataSource* GetDataSource() const override;
    // For each parameter naming a field of the master, that master field
    // and (when the query has one) its own field of the name.
    void GetDetailLinkFields(std::vector<data::TField*>& masterFields,
                             std::vector<data::TField*>& detailFields) override;

    // --- provider support ---------------------------------------------------

    void PSExecute() { ExecSQL(); }
    data::TParams& PSGetParams() { return FParams; }
    // Copies params (when there is at least one) and closes the query.
    void PSSetParams(const data::TParams& params);
    // A non-empty text becomes the SQL text.
    void PSSetCommandText(const std::string& text);
    // The table of a plain "SELECT ... FROM table" text; "" otherwise.
    std::string PSGetTableName() const;
    // An index over the ORDER BY columns of the text (descending ones in
    // DescFields); null without ORDER BY.
    std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() const;

protected:
    friend class TDIZQueryDataLink;

    // The result of running the text (or the cursor a projection keeps),
    // with the database's silent mode on while the statement runs.
    TDIZCursor* CreateHandle() override;
    // A result that is not live runs the text again (close and open); a
    // live one refreshes like any dataset.
    void InternalRefresh() override;

private:
    void QueryChanged();
    // What a change of the text does first: Close, then UnPrepare.  A close
    // that fails leaves the query open and prepared, as a plain Close does.
    void CloseAndUnprepare();
    void SetPreparedState(bool value);
    void CreateStatement(const std::string& sqlText);
    void FreeStatement();
    TDIZCursor* RunStatement(bool getCursor);
    void SetParamsFromDataSource();
    TDIZCursor* BindParamsAndRun(bool getCursor);
    // Detail queries: close and open again on the master's current record.
    void RefreshParams();

    std::unique_ptr<TDIZQueryProcessor> FStmtHandle;
    rtl::TStringList FSQL;
    bool FPrepared = false;
    data::TParams FParams;
    std::string FText;
    std::unique_ptr<TDIZQueryDataLink> FDataLink;
    int32_t FRowsAffected = -1;
    bool FRequestLive = false;
    std::unique_ptr<std::vector<uint8_t>> FSQLBinary;
    bool FParamCheck = true;
    bool FCheckRowsAffected = false;
};

}  // namespace engine
