#include "toolkit/control_binding_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextDocument>

namespace toolkit {

namespace {

QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string u(const QString& s)
{
    return s.toUtf8().toStdString();
}

// A spin box has no modified flag of its own: a property set by its
// valueChanged signal stands in for it.
constexpr const char* kModified = "toolkitModified";
constexpr const char* kTracked = "toolkitModifiedTracked";

QList<QRadioButton*> radioButtons(QWidget* w)
{
    auto* group = qobject_cast<QGroupBox*>(w);
    return group ? group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly) : QList<QRadioButton*>();
}

}  // namespace

QtControlAdapter::QtControlAdapter(QWidget* widget) : FWidget(widget)
{
    if (auto* spin = qobject_cast<QSpinBox*>(widget); spin && !spin->property(kTracked).toBool()) {
        spin->setProperty(kTracked, true);
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin] { spin->setProperty(kModified, true); });
    }
}

std::string QtControlAdapter::name() const
{
    return u(FWidget->objectName());
}

bool QtControlAdapter::isEdit() const
{
    return qobject_cast<QLineEdit*>(FWidget) || isMemo() || isSpinEdit();
}

bool QtControlAdapter::isLabel() const
{
    return qobject_cast<QLabel*>(FWidget) != nullptr;
}
bool QtControlAdapter::isCheckBox() const
{
    return qobject_cast<QCheckBox*>(FWidget) != nullptr;
}
bool QtControlAdapter::isSpinEdit() const
{
    return qobject_cast<QSpinBox*>(FWidget) != nullptr;
}
bool QtControlAdapter::isComboBox() const
{
    return qobject_cast<QComboBox*>(FWidget) != nullptr;
}
bool QtControlAdapter::isRadioGroup() const
{
    return !radioButtons(FWidget).isEmpty();
}
bool QtControlAdapter::isMemo() const
{
    return qobject_cast<QPlainTextEdit*>(FWidget) != nullptr;
}

std::string QtControlAdapter::text() const
{
    if (auto* e = qobject_cast<QLineEdit*>(FWidget))
        return u(e->text());
    if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget))
        return u(m->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    if (auto* s = qobject_cast<QSpinBox*>(FWidget))
        return u(s->text());
    if (auto* c = qobject_cast<QComboBox*>(FWidget))
        return u(c->currentText());
    return {};
}

void QtControlAdapter::setText(const std::string& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(FWidget)) {
        e->setText(q(text));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget)) {
        QString t = q(text);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m->setPlainText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(FWidget)) {
        if (c->isEditable())
            c->setEditText(q(text));
        else
            c->setCurrentIndex(c->findText(q(text)));
    }
    // A spin box takes its value through setValue.
}

bool QtControlAdapter::modified() const
{
    if (auto* e = qobject_cast<QLineEdit*>(FWidget))
        return e->isModified();
    if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget))
        return m->document()->isModified();
    if (qobject_cast<QSpinBox*>(FWidget))
        return FWidget->property(kModified).toBool();
    return false;
}

void QtControlAdapter::setModified(bool modified)
{
    if (auto* e = qobject_cast<QLineEdit*>(FWidget))
        e->setModified(modified);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget))
        m->document()->setModified(modified);
    else if (qobject_cast<QSpinBox*>(FWidget))
        FWidget->setProperty(kModified, modified);
}

std::string QtControlAdapter::caption() const
{
    auto* l = qobject_cast<QLabel*>(FWidget);
    return l ? u(l->text()) : std::string();
}

void QtControlAdapter::setCaption(const std::string& caption)
{
    if (auto* l = qobject_cast<QLabel*>(FWidget))
        l->setText(q(caption));
}

bool QtControlAdapter::checked() const
{
    auto* c = qobject_cast<QCheckBox*>(FWidget);
    return c && c->isChecked();
}

void QtControlAdapter::setChecked(bool checked)
{
    if (auto* c = qobject_cast<QCheckBox*>(FWidget))
        c->setChecked(checked);
}

int QtControlAdapter::value() const
{
    auto* s = qobject_cast<QSpinBox*>(FWidget);
    return s ? s->value() : 0;
}

void QtControlAdapter::setValue(int value)
{
    if (auto* s = qobject_cast<QSpinBox*>(FWidget))
        s->setValue(value);
}

int QtControlAdapter::itemIndex() const
{
    const QList<QRadioButton*> buttons = radioButtons(FWidget);
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void QtControlAdapter::setItemIndex(int index)
{
    const QList<QRadioButton*> buttons = radioButtons(FWidget);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Radio buttons are exclusive: unchecking needs that switched off.
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(i == index);
        buttons[i]->setAutoExclusive(true);
    }
}

bool QtControlAdapter::wordWrap() const
{
    auto* m = qobject_cast<QPlainTextEdit*>(FWidget);
    return m && m->lineWrapMode() != QPlainTextEdit::NoWrap;
}

void QtControlAdapter::setWordWrap(bool wrap)
{
    if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget))
        m->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void ctrlIni(QWidget* widget, int mode, std::string_view def, std::string_view file)
{
    QtControlAdapter adapter(widget);
    toolkit::ctrlIni(static_cast<ControlAdapter&>(adapter), mode, def, file);
}

}  // namespace toolkit
