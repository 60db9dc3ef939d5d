// The source/target file dialog of the database backup and restore.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QLabel;
class QPushButton;

namespace app {

// True when the two names are one file: the same device and inode when
// both exist (so "./x.auf", its full path and a link to it are one file,
// while "Auftrag.auf" and "auftrag.auf" are two).  A name that names no
// file is compared with the other as an absolute path ignoring case.
bool sameFile(const std::string& a, const std::string& b);

class TDateiDlg : public ui::Form {
    Q_OBJECT
public:
    explicit TDateiDlg(QWidget* parent = nullptr);

    // opt "<" lets the source be chosen, ">" the target.
    bool exec(const std::string& tit, std::string& d1, std::string& d2, const std::string& opt);

    void chooseSource();
    void chooseTarget();
    // The OK button: false (with a message, the dialog stays) when a file
    // is missing or both are one.
    bool confirm();

    bool ok = false;
    std::string df;
    std::string filter;
    QLabel* heading;
    QLabel* source;
    QLabel* target;
    QPushButton* btnSource;
    QPushButton* btnTarget;
};

}  // namespace app
