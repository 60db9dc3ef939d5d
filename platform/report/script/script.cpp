// The interpreter: first landing carries the interface only.
#include "platform/report/script/script.h"

namespace report::script {

struct Script::Impl {
    std::string name;
    ScriptLimits limits;
};

Script::Script(std::string_view source, std::string name, ScriptLimits limits) : FImpl(std::make_unique<Impl>()) {
    FImpl->name = std::move(name);
    FImpl->limits = limits;
    for (char c : source)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') throw ScriptError(FImpl->name, 1, "not implemented yet");
}
Script::~Script() = default;
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&&) noexcept = default;
const std::string& Script::name() const { return FImpl->name; }
const ScriptLimits& Script::limits() const { return FImpl->limits; }
bool Script::hasRoutine(std::string_view) const { return false; }
void Script::runMain(ScriptHost&) {}
void Script::runEvent(ScriptHost&, std::string_view procedure, ObjectHandle) {
    throw ScriptError(FImpl->name, 1, "Unknown procedure '" + std::string(procedure) + "'");
}
ScriptValue Script::call(ScriptHost&, std::string_view routine, const std::vector<ScriptValue>&) {
    throw ScriptError(FImpl->name, 1, "Unknown routine '" + std::string(routine) + "'");
}
ScriptValue Script::evaluate(ScriptHost&, std::string_view) { throw ScriptError(FImpl->name, 1, "not implemented yet"); }
void Script::reset() {}
std::optional<ScriptValue> Script::global(std::string_view) const { return std::nullopt; }
std::optional<std::string> Script::listText(ListRef) const { return std::nullopt; }

}  // namespace report::script
