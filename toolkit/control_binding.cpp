// Binding of dialog controls to the INI file and to name=value lists.
#include "toolkit/control_binding.h"

#include "toolkit/convert.h"
#include "toolkit/settings.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace toolkit {

ControlAdapter::~ControlAdapter() = default;

namespace {

// A memo's lines are kept in one value, joined with ";".  Loading splits at
// ";" only: a line holding "," (a name such as "Müller, Hans") or "|" stays
// one line.
std::string memoToValue(const std::string& text)
{
    // The pair must go first: replacing single characters first would turn "a\r\nb" into "a;;b",
    // which loads with an extra empty line.
    std::string v = rtl::StringReplace(text, "\r\n", ";", rtl::rfReplaceAll);
    v = rtl::StringReplace(v, "\n", ";", rtl::rfReplaceAll);
    return rtl::StringReplace(v, "\r", ";", rtl::rfReplaceAll);
}

std::string valueToMemo(const std::string& value)
{
    return rtl::StringReplace(value, ";", "\r\n", rtl::rfReplaceAll);
}

void loadControl(ControlAdapter& c, const std::string& v, bool withMemo)
{
    if (c.isEdit())
        c.setText(v);
    if (c.isLabel())
        c.setCaption(v);
    if (c.isCheckBox())
        c.setChecked(textToBool(v));
    if (c.isSpinEdit())
        c.setValue(textToInt(v));
    if (c.isComboBox())
        c.setText(v);
    if (c.isRadioGroup())
        c.setItemIndex(textToInt(v));
    if (withMemo && c.isMemo())
        c.setText(valueToMemo(v));
}

// The tests are not exclusive, so the last matching kind decides. A control of no matching kind
// gives "", which both callers replace with their default.
std::string storedText(ControlAdapter& c, bool withMemo)
{
    std::string v;
    if (c.isEdit())
        v = c.text();
    if (c.isCheckBox())
        v = c.checked() ? "1" : "0";
    if (c.isSpinEdit())
        v = rtl::IntToStr(c.value());
    if (c.isComboBox())
        v = c.text();
    if (c.isLabel())
        v = c.caption();
    if (c.isRadioGroup())
        v = rtl::IntToStr(c.itemIndex());
    if (withMemo && c.isMemo()) {
        // Wrapping is off while the text is read, so that breaks made only by wrapping cannot
        // become ";", and is then put back.
        const bool wrap = c.wordWrap();
        c.setWordWrap(false);
        v = memoToValue(c.text());
        c.setWordWrap(wrap);
    }
    return v;
}

}  // namespace

// Mode 0 loads, a negative mode does nothing and other modes save; mode 2 skips an edit the user
// has not modified. Exceptions end here and are not reported to the caller.
void ctrlIni(ControlAdapter& control, int mode, std::string_view def, std::string_view file)
{
    if (mode < 0)
        return;
    try {
        if (mode == 2 && control.isEdit() && !control.modified())
            return;
        const std::string key = bindingName(control.name());
        if (mode == 0) {
            loadControl(control, readIni("", key, def, "", file), true);
        } else {
            std::string v = storedText(control, true);
            // An emptied edit with default "10" is stored as "10". An unchecked box gives "0", not
            // "", so the default never replaces it.
            if (v.empty())
                v = def;
            writeIni("", key, v, "", file);
        }
    } catch (const std::exception&) {
    }
    // After a load or save the edit counts as unmodified, which is what a later mode 2 call tests.
    try {
        if (control.isEdit())
            control.setModified(false);
    } catch (const std::exception&) {
    }
}

// Works like ctrlIni on a list, but mode 2 saves unconditionally and the modified flag stays
// untouched. Memos are left out: loading skips them, and saving stores the default under their
// key.
void ctrlValue(rtl::TStringList& list, ControlAdapter& control, int mode, std::string_view def)
{
    if (mode < 0)
        return;
    try {
        const std::string key = bindingName(control.name());
        if (mode == 0) {
            std::string v = list.Values(key);
            loadControl(control, v.empty() ? std::string(def) : v, false);
        } else {
            std::string v = storedText(control, false);
            if (v.empty())
                v = def;
            list.SetValue(key, v);
        }
    } catch (const std::exception&) {
    }
}

// In mode 0 the value serves as the default for a missing or empty entry; in higher modes it is
// the text to store, and the result is empty.
std::string listValue(rtl::TStringList& list, std::string_view name, std::string_view value, int mode)
{
    if (mode < 0)
        return {};
    if (mode == 0) {
        std::string v = list.Values(std::string(name));
        return v.empty() ? std::string(value) : v;
    }
    list.SetValue(std::string(name), std::string(value));
    return {};
}

}  // namespace toolkit
