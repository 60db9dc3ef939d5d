// Binding of dialog controls to settings by the control's name.
//
// A control's name without a leading "ed", else without a leading "e" or
// "l" (case-sensitive), is the key its value is stored under: edName, eName
// and lName all store "Name", cbName stays "cbName".  The binding talks to
// controls through ControlAdapter, so the rules work (and are tested)
// without widgets; control_binding_qt.h adapts Qt widgets.
#pragma once

#include <string>
#include <string_view>

namespace rtl {
class TStringList;
}

namespace toolkit {

class ControlAdapter {
public:
    virtual ~ControlAdapter();

    virtual std::string name() const = 0;

    // The classes a control belongs to, tested in this order.  A memo and a
    // spin edit are edits too.
    virtual bool isEdit() const { return false; }
    virtual bool isLabel() const { return false; }
    virtual bool isCheckBox() const { return false; }
    virtual bool isSpinEdit() const { return false; }
    virtual bool isComboBox() const { return false; }
    virtual bool isRadioGroup() const { return false; }
    virtual bool isMemo() const { return false; }

    // Edit and combo-box text; for a memo its lines joined with CR LF.
    virtual std::string text() const { return {}; }
    virtual void setText(const std::string&) {}
    virtual bool modified() const { return false; }
    virtual void setModified(bool) {}
    virtual std::string caption() const { return {}; }  // label
    virtual void setCaption(const std::string&) {}
    virtual bool checked() const { return false; }  // check box
    virtual void setChecked(bool) {}
    virtual int value() const { return 0; }  // spin edit
    virtual void setValue(int) {}
    virtual int itemIndex() const { return -1; }  // radio group
    virtual void setItemIndex(int) {}
    virtual bool wordWrap() const { return false; }  // memo
    virtual void setWordWrap(bool) {}
};

// The settings key of a control name.
std::string bindingName(std::string_view controlName);

// Moves one control's value between the control and the INI file (default
// section; key = the binding name; file as readIni takes it).  Mode 0
// loads, above 0 stores, negative does nothing; mode 2 skips an edit whose
// modified flag is not set.  An empty value to store is replaced by def.
// Afterwards an edit's modified flag is cleared.  Never raises.
void ctrlIni(ControlAdapter& control, int mode, std::string_view def = "", std::string_view file = "");

// The same between a control and a list of name=value lines.
void ctrlValue(rtl::TStringList& list, ControlAdapter& control, int mode, std::string_view def = "");

// Mode 0: the list's value for name, or value when it is empty.  Above 0:
// stores value under name and returns "".  Negative: does nothing, "".
std::string listValue(rtl::TStringList& list, std::string_view name, std::string_view value, int mode);

}  // namespace toolkit
