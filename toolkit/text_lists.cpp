// List texts: separators, items, keys and values.
#include "toolkit/text.h"

#include "platform/rtl/strings.h"

#include <algorithm>

namespace toolkit {

namespace {

bool contains(std::string_view text, std::string_view sub)
{
    return text.find(sub) != std::string_view::npos;
}

}  // namespace

bool isDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string getSep(std::string_view text, std::string_view candidates)
{
    if (!candidates.empty()) {
        // The order of the candidates decides, not their place in the text: "a;b,c" with
        // candidates ",;" gives ",".
        for (char c : candidates)
            if (contains(text, std::string_view(&c, 1)))
                return std::string(1, c);
        return std::string(1, candidates[0]);
    }
    std::string found = "\t";
    // Later hits overwrite earlier ones, so the order of this list is the ranking: "a,b;c" gives
    // ";".
    for (std::string_view c : {",", "<br>", "|", ";", "\t"})
        if (contains(text, c))
            found = c;
    return found;
}

std::string cutItem(std::string& text, std::string_view sep)
{
    // With an empty sep each call detects anew on what is left: "a;b,c" is first cut at ";", the
    // rest "b,c" then at ",". Loops that need one fixed separator pass it in, as delItem does.
    std::string s = sep.empty() ? getSep(text) : std::string(sep);
    size_t pos = text.find(s);
    std::string item;
    if (pos == std::string::npos) {
        item = std::move(text);
        // A moved-from string has an unspecified value, so it is emptied explicitly.
        text.clear();
    } else {
        item = text.substr(0, pos);
        text.erase(0, pos + s.size());
    }
    return item;
}

std::string getItem(std::string_view text, std::string_view sep, int n)
{
    if (n < 1)
        return {};
    std::string s = sep.empty() ? getSep(text) : std::string(sep);
    size_t start = 0;
    for (int i = 1;; ++i) {
        size_t pos = text.find(s, start);
        // Tested before the check for a missing separator, so the last item is returned too. For
        // "a,b,c" and n = 2, start is 2 and pos 3, which gives "b".
        if (i == n)
            return std::string(
                text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            return {};
        start = pos + s.size();
    }
}

std::string delItem(std::string_view text, std::string_view sep, int n)
{
    std::string s = sep.empty() ? getSep(text) : std::string(sep);
    std::string rest(text);
    std::string out;
    // Ends once rest is empty, so an empty item after a final separator is lost: "a,b," without
    // item 1 is "b". An n outside the list drops no item.
    for (int i = 1; !rest.empty(); ++i) {
        std::string item = cutItem(rest, s);
        if (i == n)
            continue;
        if (out.empty())
            out = std::move(item);
        else
            out += s + item;
    }
    return out;
}

std::string getKey(std::string_view text)
{
    // "=" wins even behind a ":", so "a:b=c" has the key "a:b"; getVal chooses in the same way and
    // gives "c".
    size_t pos = text.find('=');
    if (pos == std::string_view::npos)
        pos = text.find(':');
    if (pos == std::string_view::npos)
        return {};
    return rtl::Trim(text.substr(0, pos));
}

std::string getVal(std::string_view text)
{
    char sep = contains(text, "=") ? '=' : ':';
    if (!contains(text, std::string_view(&sep, 1)))
        return {};
    return rtl::Trim(getItem(text, std::string_view(&sep, 1), 2));
}

std::string padStr(std::string_view text, size_t width, char c)
{
    return rtl::Utf8PadRight(text, width, c);
}

}  // namespace toolkit
