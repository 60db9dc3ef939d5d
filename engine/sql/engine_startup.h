// Start-up of the whole engine as the program runs it.  RegisterEngine is
// called from main before EngineStartup (and by the tests and benchmarks
// that run the engine as the program does).  It registers the dataset
// components and every layer below them (RegisterDatasetComponents, see
// engine/components/components_startup.h), then the SQL engine
// (RegisterSqlEngine).
//
// The contract: it may be called any number of times; it raises while the
// engine is started and then changes nothing.  The single registrations
// stay available for tests that need less of the engine.
//
// Where a lower layer calls a higher one, the lower one declares the
// interface and the higher one registers itself here, at start-up.  These
// are all of them (lower layer's setter <- who registers it, and when):
//
//   engine/base
//     RegisterEngineModule (engine_modules.h) <- every layer's start-up and
//                                                shut-down steps, by the
//                                                Register... calls below
//     SetExpressionServices (expression_hooks.h)
//                                             <- the expression engine, at
//                                                its module's start-up
//                                                (RegisterExpressionEngine)
//     SetRecordFieldRoutines (cursor.h)       <- storage, at the database
//                                                list's start-up
//                                                (RegisterStorageEngine)
//     SetKeyPathFactory (containers.h)        <- storage
//                                                (RegisterStorageEngine)
//   engine/expression
//     RegisterBuiltInFunctions (function_productions.h)
//                                             <- its own built-in functions
//                                                (RegisterExpressionEngine)
//     RegisterGroupingOperatorTest (function_nodes.h),
//     RegisterSubqueryProduction (expression_functions.h)
//                                             <- the query statements
//                                                (RegisterSelectStatements,
//                                                in RegisterSqlEngine)
//     RegisterAutoincTableOpener (function_nodes.h),
//     RegisterDatasetNamesReader (expression.h)
//                                             <- the components
//                                                (RegisterTableComponentHooks)
//   engine/components
//     RegisterCommandTables (command_tables.h)
//                                             <- the components' own
//                                                command tables
//                                                (RegisterTableComponentHooks)
//     RegisterRepairDatabaseHook (database_component.h)
//                                             <- the database rebuild
//                                                (RegisterDatabaseRebuild)
//     RegisterQueryProcessorFactory (query_processor.h)
//                                             <- the SQL processor
//                                                (RegisterSqlEngine)
//     RegisterWaitDialogFactory, RegisterPasswordPrompt,
//     RegisterMessageHooks (dialog_hooks.h)   <- the Qt dialogs of
//                                                platform/ui/engine_dialogs,
//                                                by the application after
//                                                its QApplication exists
//                                                (RegisterEngineDialogs)
#pragma once

namespace engine {

void RegisterEngine();

}  // namespace engine
