// A report stand-in for the interpreter's tests: named objects with
// properties, data fields, the alignment constants, and the functions
// Out (collects output) and setPage.
#pragma once

#include "platform/report/script/script.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace report::script::testing {

// Changes only the ASCII letters; the bytes of other UTF-8 characters pass through as they are.
inline std::string lowerText(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Names are lowered both when stored and when looked up, which makes them independent of case.
// Tests seed objects, properties and data first, run a script, and then look at out, writes and
// pages.
class TestHost : public ScriptHost {
public:
    // Handles start at 1 because findObject returns 0 for an unknown name. They are derived from
    // the map's size, so each name should be added once to keep them distinct.
    ObjectHandle addObject(const std::string& name)
    {
        const ObjectHandle h = objects.size() + 1;
        objects[lowerText(name)] = h;
        return h;
    }
    // Seeds a property without recording it in writes, which holds only what came through
    // setProperty.
    void setProp(ObjectHandle h, const std::string& path, ScriptValue v) { props[{h, lowerText(path)}] = std::move(v); }
    // Throws std::out_of_range for a property that was never seeded.
    ScriptValue prop(ObjectHandle h, const std::string& path) const { return props.at({h, lowerText(path)}); }
    void setData(const std::string& ds, const std::string& field, ScriptValue v)
    {
        data[lowerText(ds) + "." + lowerText(field)] = std::move(v);
    }
    std::string output() const
    {
        std::string s;
        for (auto& o : out)
            s += (s.empty() ? "" : "|") + o;
        return s;
    }

    ObjectHandle findObject(std::string_view name) override
    {
        auto it = objects.find(lowerText(std::string(name)));
        return it == objects.end() ? 0 : it->second;
    }
    ScriptValue getProperty(ObjectHandle h, std::string_view path) override
    {
        auto it = props.find({h, lowerText(std::string(path))});
        if (it == props.end())
            throw std::runtime_error("Unknown property '" + std::string(path) + "'");
        return it->second;
    }
    // Only seeded properties can be set, so a misspelled path in a script fails instead of
    // creating an entry. The log keeps the path as the caller spelled it and the value as describe
    // shows it.
    void setProperty(ObjectHandle h, std::string_view path, const ScriptValue& v) override
    {
        auto it = props.find({h, lowerText(std::string(path))});
        if (it == props.end())
            throw std::runtime_error("Unknown property '" + std::string(path) + "'");
        it->second = v;
        writes.push_back(std::string(path) + "=" + describe(v));
    }
    // An empty result tells the caller that the name is not a constant of this host.
    std::optional<ScriptValue> constant(std::string_view name) override
    {
        const std::string n = lowerText(std::string(name));
        if (n == "haleft")
            return ScriptValue::integer(0);
        if (n == "haright")
            return ScriptValue::integer(1);
        if (n == "hacenter")
            return ScriptValue::integer(2);
        if (n == "clred")
            return ScriptValue::integer(255);
        return std::nullopt;
    }
    ScriptValue readData(std::string_view ds, std::string_view field) override
    {
        auto it = data.find(lowerText(std::string(ds)) + "." + lowerText(std::string(field)));
        if (it == data.end())
            throw std::runtime_error("Unknown field " + std::string(ds) + "." + std::string(field));
        return it->second;
    }
    // Must list the names callFunction handles, because that method does not check for unknown
    // ones.
    bool hasFunction(std::string_view name) override
    {
        const std::string n = lowerText(std::string(name));
        return n == "out" || n == "show" || n == "setpage";
    }
    ScriptValue callFunction(std::string_view name, const std::vector<ScriptValue>& args) override
    {
        if (args.size() != 1)
            throw std::runtime_error(std::string(name) + " takes one argument");
        // Anything but setPage is treated as output, so Out and Show behave alike and return a
        // default value. setPage records the page number and returns True.
        if (lowerText(std::string(name)) != "setpage") {
            out.push_back(args[0].toText());
            return {};
        }
        pages.push_back(args[0].toInteger());
        return ScriptValue::boolean(true);
    }

    // The keys of these three maps are in lower case; code that reads them directly must use that
    // form.
    std::map<std::string, ObjectHandle> objects;
    std::map<std::pair<ObjectHandle, std::string>, ScriptValue> props;
    std::map<std::string, ScriptValue> data;
    std::vector<std::string> out, writes;
    std::vector<std::int64_t> pages;
};

}  // namespace report::script::testing
