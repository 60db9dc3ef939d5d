/*
 * Gives the query component a factory that builds a local SQL processor and sets its live-request
 * and in-memory flags before returning it, then registers the change and SELECT statements the
 * processor chooses from by kind.
 */
#include "engine/sql/sql_startup.h"

#include "engine/components/query_processor.h"
#include "engine/sql/data_statements.h"
#include "engine/sql/select_statement.h"
#include "engine/sql/sql_processor.h"

#include <memory>

namespace engine {

namespace {

std::unique_ptr<TDIZQueryProcessor> NewLocalSQLProcessor(data::TDataSet* query, bool requestLive, bool inMemory)
{
    auto processor = std::make_unique<TDIZLocalSQLProcessor>(query);
    processor->FRequestLive = requestLive;
    processor->FInMemory = inMemory;
    return processor;
}

}  // namespace

void RegisterSqlEngine()
{
    RegisterQueryProcessorFactory(NewLocalSQLProcessor);
    RegisterChangeStatements();
    RegisterSelectStatements();
}

}  // namespace engine
