/*
 * Turns a message text and its typed arguments into the exception RaiseDIZ throws, in one pass
 * that takes the arguments strictly in order.
 */
#include "engine/storage/storage_support.h"

namespace engine {

namespace {

bool TryFormat(const char* text, std::initializer_list<MsgArg> args, std::string* out)
{
    auto it = args.begin();
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            out->push_back(*p);
            continue;
        }
        // At a lone '%' ending the text this is the terminating zero, which the check below
        // refuses, so p stays inside the text.
        char c = p[1];
        if (c == '%') {
            out->push_back('%');
            ++p;
            continue;
        }
        if ((c != 'd' && c != 's') || it == args.end())
            return false;
        if (c == 'd') {
            const int64_t* v = std::get_if<int64_t>(&*it);
            if (!v)
                return false;
            *out += std::to_string(*v);
        } else {
            const std::string* v = std::get_if<std::string>(&*it);
            if (!v)
                return false;
            *out += *v;
        }
        ++it;
        ++p;
    }
    // Arguments left over fail as well: "%d" with {1, 2} gets here with "1" in out, which
    // FormatMsg drops.
    return it == args.end();
}

}  // namespace

std::string FormatMsg(const char* text, std::initializer_list<MsgArg> args)
{
    std::string out;
    if (TryFormat(text, args, &out))
        return out;
    return std::string(text) + " Arguments are invalid!";
}

void RaiseDIZ(int code, const char* text, std::initializer_list<MsgArg> args)
{
    throw EDIZException(code, FormatMsg(text, args));
}

}  // namespace engine
