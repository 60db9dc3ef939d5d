// Fuzz target: the input is a template script.  It is compiled, its main
// block run, the usual procedure names called as events and with no
// arguments, and the input evaluated as an expression, all against a report
// stand-in with a few objects, data fields and functions.  Anything but
// success or a ScriptError aborts; small limits keep every input quick.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/report/script/script.h"
#include "platform/report/script/test_host.h"

namespace {

using report::script::Script;
using report::script::ScriptError;
using report::script::ScriptLimits;
using report::script::ScriptValue;

void Fill(report::script::testing::TestHost& host)
{
    const auto memo = host.addObject("Memo1");
    host.setProp(memo, "Text", ScriptValue::string("x"));
    host.setProp(memo, "Left", ScriptValue::real(1.5));
    host.setProp(memo, "Visible", ScriptValue::boolean(true));
    host.setProp(memo, "Font.Name", ScriptValue::string("Arial"));
    const auto engine = host.addObject("Engine");
    host.setProp(engine, "CurY", ScriptValue::real(100));
    host.setData("DBVar", "Params", ScriptValue::string("A=1;2;3\r\nB=x"));
    host.setData("DBVar", "ifEof", ScriptValue::boolean(false));
    host.setData("DBVar", "FussLines", ScriptValue::integer(3));
    host.setData("DBVar", "Empty", ScriptValue());
    host.setData("", "Page#", ScriptValue::integer(1));
}

template <class F> void Expect(F&& f)
{
    try {
        f();
    } catch (const ScriptError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    ScriptLimits limits;
    limits.maxSteps = 20000;
    limits.maxStringBytes = 1 << 16;
    limits.maxListItems = 2000;
    limits.maxListBytes = 1 << 18;
    limits.maxLists = 100;
    limits.maxCallDepth = 40;
    report::script::testing::TestHost host;
    Fill(host);
    try {
        Script s(source, "F", limits);
        Expect([&] { s.runMain(host); });
        for (const char* name : {"Main", "A", "B", "P", "F", "Page1OnBeforePrint"}) {
            if (!s.hasRoutine(name))
                continue;
            Expect([&] { s.runEvent(host, name, 1); });
            Expect([&] { s.call(host, name, {}); });
            Expect([&] { s.call(host, name, {ScriptValue::integer(3)}); });
        }
        s.reset();
        Expect([&] { s.runMain(host); });
    } catch (const ScriptError&) {
    }
    Script empty("", "E", limits);
    Expect([&] { empty.evaluate(host, source); });
    return 0;
}
