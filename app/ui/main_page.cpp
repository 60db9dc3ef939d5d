/*
 * Keeps references to the window and data module, and makes the tab lay out and own the page.
 */
#include "app/ui/main_page.h"

#include <QVBoxLayout>

namespace app {

MainPage::MainPage(TMainForm& main, DataModule& dm, QWidget* tab) : QWidget(tab), FMain(main), FDm(dm), FTab(tab)
{
    auto* box = new QVBoxLayout(tab);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(this);
}

MainPage::~MainPage() = default;

}  // namespace app
