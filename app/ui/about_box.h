// The about box ("Info"): the program's title and version, and the
// maker's web site, support page and e-mail address.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QLabel;
class QPushButton;

namespace app {

// Where the about box's links lead.
extern std::string makerHomePage;
extern std::string makerSupportPage;
extern std::string makerMail;

class TAboutBox : public ui::Form {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally (both texts are not used).
    void exec(const std::string& t = "", const std::string& n = "");

    // The program line: title, two blanks, "v " and the version.
    static std::string programLine();

    QLabel* lProgram;
    QLabel* lHome;
    QLabel* lSupport;
    QLabel* lMail;
    QPushButton* btOk;

protected:
    void doShow() override;
};

}  // namespace app
