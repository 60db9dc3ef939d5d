// What the query component needs of the SQL processor it hands its text
// to.  The SQL engine sits above the components: its processor
// (TDIZSQLProcessor, engine/sql) implements this interface, and the SQL
// engine's start-up registers the factory (RegisterSqlEngine).  Until then
// a query that prepares its text raises 30910.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace data {
class TDataSet;
}

namespace engine {

class TDIZCursor;
class TDIZSQLParams;

class TDIZQueryProcessor {
public:
    virtual ~TDIZQueryProcessor() = default;

    // Stores the text; nothing is parsed yet.
    virtual void PrepareStatement(std::string_view sqlText) = 0;
    // Runs the statements; the last statement's result cursor or null.
    virtual TDIZCursor* OpenQuery() = 0;
    virtual void ExecuteQuery() = 0;
    // The parameter list the query fills before each run.
    virtual TDIZSQLParams& SQLParams() = 0;
    // After a run: whether the result is read-only, the rows affected.
    virtual bool ResultReadOnly() const = 0;
    virtual int64_t RowsAffected() const = 0;
};

// A new processor for query, with the query's RequestLive and InMemory.
using TDIZQueryProcessorFactory = std::unique_ptr<TDIZQueryProcessor> (*)(data::TDataSet* query, bool requestLive,
                                                                          bool inMemory);
// Null forgets the factory.
void RegisterQueryProcessorFactory(TDIZQueryProcessorFactory factory);
// The registered factory's processor; 30910 "Operation '%s' is not
// supported yet" while none is registered.
std::unique_ptr<TDIZQueryProcessor> CreateQueryProcessor(data::TDataSet* query, bool requestLive, bool inMemory);

}  // namespace engine
