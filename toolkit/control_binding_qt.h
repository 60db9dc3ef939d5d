// Qt widgets for the control binding (control_binding.h).
//
//   QLineEdit        edit
//   QPlainTextEdit   memo (an edit too)
//   QSpinBox         spin edit (an edit too)
//   QLabel           label
//   QCheckBox        check box
//   QComboBox        combo box (the edit text, or the item with that text)
//   QGroupBox        radio group when it holds QRadioButtons; the item
//                    index counts them in the order they were added
// The binding name comes from the widget's objectName.
#pragma once

#include "toolkit/control_binding.h"

class QWidget;

namespace toolkit {

class QtControlAdapter : public ControlAdapter {
public:
    explicit QtControlAdapter(QWidget* widget);

    std::string name() const override;
    bool isEdit() const override;
    bool isLabel() const override;
    bool isCheckBox() const override;
    bool isSpinEdit() const override;
    bool isComboBox() const override;
    bool isRadioGroup() const override;
    bool isMemo() const override;

    std::string text() const override;
    void setText(const std::string& text) override;
    bool modified() const override;
    void setModified(bool modified) override;
    std::string caption() const override;
    void setCaption(const std::string& caption) override;
    bool checked() const override;
    void setChecked(bool checked) override;
    int value() const override;
    void setValue(int value) override;
    int itemIndex() const override;
    void setItemIndex(int index) override;
    bool wordWrap() const override;
    void setWordWrap(bool wrap) override;

private:
    QWidget* FWidget;
};

// Binds a widget in one call: ctrlIni(QtControlAdapter(widget), ...).
void ctrlIni(QWidget* widget, int mode, std::string_view def = "", std::string_view file = "");

}  // namespace toolkit
