/*
 * Lets the user pick a source and a target file and hands the names back once OK has passed the
 * checks. The two labels hold the current names: exec() fills them, the choose methods replace
 * them, confirm() reads them and exec() copies them out at the end. The flag ok carries the result
 * from confirm() to exec() across the modal loop. df and filter go unchanged into both file
 * choosers, so a caller sets them before exec().
 */
#include "app/ui/file_dialog.h"

#include "platform/ui/qt_text.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>

namespace app {

using ui::qs;
using ui::ss;

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb {};
    // stat follows symbolic links, so a link is compared as the file it points to.
    const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
    // An inode number is unique only within its device, so both must match.
    if (ea && eb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // cleanPath works on the text alone: "/d/sub/../x.auf" becomes "/d/x.auf" even when "sub" does
    // not exist.
    const QString pa = QDir::cleanPath(QFileInfo(qs(a)).absoluteFilePath());
    const QString pb = QDir::cleanPath(QFileInfo(qs(b)).absoluteFilePath());
    return pa.compare(pb, Qt::CaseInsensitive) == 0;
}

TDateiDlg::TDateiDlg(QWidget* parent) : ui::Form(parent)
{
    setObjectName("DateiDlg");
    setWindowTitle("Dialog");
    setClientSize(460, 150);
    auto* grid = new QGridLayout(this);
    heading = new QLabel(this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    grid->addWidget(heading, 0, 0, 1, 2);
    btnSource = new QPushButton("&Quell-Datei", this);
    btnTarget = new QPushButton("&Ziel-Datei", this);
    source = new QLabel(this);
    target = new QLabel(this);
    grid->addWidget(btnSource, 1, 0);
    grid->addWidget(source, 1, 1);
    grid->addWidget(btnTarget, 2, 0);
    grid->addWidget(target, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    auto* okBtn = new QPushButton("&OK", this);
    auto* cancel = new QPushButton("&Abbrechen", this);
    buttons->addStretch();
    buttons->addWidget(okBtn);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(btnSource, &QPushButton::clicked, this, [this] { chooseSource(); });
    connect(btnTarget, &QPushButton::clicked, this, [this] { chooseTarget(); });
    connect(okBtn, &QPushButton::clicked, this, [this] {
        if (confirm())
            closeForm();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { closeForm(); });
}

bool TDateiDlg::exec(const std::string& tit, std::string& d1, std::string& d2, const std::string& opt)
{
    // The dialog can be run again; without this reset a cancelled run would return the previous
    // run's true.
    ok = false;
    heading->setText(qs(tit));
    // The options combine: "<>" enables both buttons, and a string without either sign enables
    // neither.
    btnSource->setEnabled(opt.find('<') != std::string::npos);
    btnTarget->setEnabled(opt.find('>') != std::string::npos);
    source->setText(qs(d1));
    target->setText(qs(d2));
    showModal();
    // After a cancel d1 and d2 keep what the caller passed in, even if new names were chosen
    // meanwhile.
    if (ok) {
        d1 = ss(source->text());
        d2 = ss(target->text());
    }
    return ok;
}

void TDateiDlg::chooseSource()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Open;
    d.FileMustExist = true;
    d.FileName = ss(source->text());
    d.DefaultExt = df;
    d.Filter = filter;
    if (toolkit::messageService().execFileDialog(d))
        source->setText(qs(d.FileName));
}

void TDateiDlg::chooseTarget()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Save;
    d.OverwritePrompt = true;
    d.HideReadOnly = true;
    d.FileName = ss(target->text());
    d.DefaultExt = df;
    d.Filter = filter;
    if (toolkit::messageService().execFileDialog(d))
        target->setText(qs(d.FileName));
}

bool TDateiDlg::confirm()
{
    // The order of the checks decides the message: with both names missing, the source is the one
    // reported.
    const std::string s = ss(source->text()), t = ss(target->text());
    if (s.empty()) {
        toolkit::msgErr("Keine Quelldatei ausgewählt");
        return false;
    }
    if (t.empty()) {
        toolkit::msgErr("Keine Zieldatei ausgewählt");
        return false;
    }
    if (sameFile(s, t)) {
        toolkit::msgErr("Quell- und Zieldatei sind gleich");
        return false;
    }
    // Set only after the three checks pass. The dialog is not closed here; that is left to the
    // caller.
    ok = true;
    return true;
}

}  // namespace app
