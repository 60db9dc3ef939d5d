/*
 * Holds the one process-wide pointer to the expression services; setting it replaces the pointer
 * and deletes nothing.
 */
#include "engine/base/expression_hooks.h"

namespace engine {

namespace {
TDIZExpressionServices* RegisteredExpressionServices = nullptr;
}

void SetExpressionServices(TDIZExpressionServices* services)
{
    RegisteredExpressionServices = services;
}

TDIZExpressionServices* ExpressionServices()
{
    return RegisteredExpressionServices;
}

}  // namespace engine
