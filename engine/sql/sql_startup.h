// Start-up of the SQL engine's own layer: RegisterSqlEngine registers the
// SQL processor with the query component (the components declare what
// they need of it in engine/components/query_processor.h) and the
// statement classes with the processor.  Called by
// RegisterEngine before EngineStartup.
#pragma once

namespace engine {

void RegisterSqlEngine();

}  // namespace engine
