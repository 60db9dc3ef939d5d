/*
 * Holds the one registered factory, through which a query gets its SQL processor without this code
 * depending on the SQL engine.
 */
#include "engine/components/query_processor.h"

#include "engine/base/errors.h"

#include <string>

namespace engine {

namespace {

TDIZQueryProcessorFactory Factory = nullptr;

}  // namespace

void RegisterQueryProcessorFactory(TDIZQueryProcessorFactory factory)
{
    // A later registration replaces the earlier one; processors already created stay with their
    // owners.
    Factory = factory;
}

std::unique_ptr<TDIZQueryProcessor> CreateQueryProcessor(data::TDataSet* query, bool requestLive, bool inMemory)
{
    if (Factory == nullptr)
        throw EDIZException(ec::RaiseNotSupportedOperationNotSupported, "Operation '%s' is not supported yet",
                            {std::string("SQL")});
    return Factory(query, requestLive, inMemory);
}

}  // namespace engine
