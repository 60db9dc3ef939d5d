/*
 * Builds a small fixed-size password form and runs it modally for one database. The typed text
 * stays in the edit until OK, whose handler stores it in the database before the dialog closes;
 * the other ways out reject the dialog and store nothing.
 */
#include "platform/ui/engine_dialogs/password_dialog.h"

#include "engine/components/database_component.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

namespace engine {

namespace {

// The edit masks the password with "*" rather than the style's own dot.
class StarPasswordStyle : public QProxyStyle {
public:
    // Qt asks the style for the masking character as a number, so the code of '*' is returned;
    // other hints go on to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

TDIZPassDialog::TDIZPassDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Database authentication"));
    // The children are placed by pixel and no layout manages them, so the size is fixed.
    setFixedSize(216, 118);

    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 36);

    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setGeometry(8, 8, 193, 17);
    lbName->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setGeometry(72, 32, 130, 21);
    Pass->setEchoMode(QLineEdit::Password);
    auto* passwordStyle = new StarPasswordStyle;
    passwordStyle->setParent(this);  // freed after the edit, which was created first
    Pass->setStyle(passwordStyle);
    Label1->setBuddy(Pass);

    cbOk = new QPushButton(QStringLiteral("OK"), this);
    cbOk->setObjectName(QStringLiteral("cbOk"));
    cbOk->setGeometry(32, 80, 75, 25);
    // Enter in the edit presses the default button and so acts like a click on OK.
    cbOk->setDefault(true);
    // The password is stored before accept ends the modal loop, so it is already set when the
    // caller gets true.
    connect(cbOk, &QPushButton::clicked, this, [this] {
        cbOkClick();
        accept();
    });

    cbCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cbCancel->setObjectName(QStringLiteral("cbCancel"));
    cbCancel->setGeometry(116, 80, 75, 25);
    // A push button in a dialog would otherwise become the default while it has the focus, and
    // Enter would then cancel.
    cbCancel->setAutoDefault(false);
    connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDIZPassDialog::cbOkClick()
{
    // The pointer is null when the dialog was built without ShowPasswordDialog; the text is then
    // dropped. An empty edit is stored as an empty password.
    if (FDataBase != nullptr)
        FDataBase->SetPassword(Pass->text().toStdString());
}

bool TDIZPassDialog::ShowPasswordDialog(TDIZDatabase& database, const std::string& nameText)
{
    TDIZPassDialog dialog;
    dialog.Pass->clear();
    dialog.FDataBase = &database;
    dialog.lbName->setText(QString::fromStdString(nameText));
    // Centred on the area free of task bars: the 216 by 118 dialog starts 108 left of and 59 above
    // the centre. Without a screen the position is left to Qt.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    dialog.Pass->setFocus();
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace engine
