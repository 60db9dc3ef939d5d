// Start-up and shut-down of the expression engine.  RegisterExpressionEngine
// is called before EngineStartup (by RegisterEngine, and by the test set-ups
// of the layers below the components): it registers the built-in function
// productions (see expression_functions.h) and the module steps that hand
// the expression services to the metadata layer (computed column defaults)
// at start-up and take them back at shut-down.
#pragma once

namespace engine {

void RegisterExpressionEngine();

}  // namespace engine
