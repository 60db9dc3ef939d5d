// The record form: any dataset in a grid frame with its navigator, as a
// free-standing list window or as a modal list the user picks a record
// from.
//
//   TDBForm& f = recordForm;
//   f.LoadPosVers = "Art";                           // own grid layout
//   if (f.wahl("Artikel", &artikel, artFields, false, "A7")) ...
//   f.DBedit("Artikel", &artikel, artFields, "", &edArtikelNr, false);
//
// SearchStr, Filter and LoadPosVers hold for the next showing only: every
// close clears them.  Every method but exec first closes the form when it
// is visible; when that close is refused (a pending change that cannot be
// posted), the method does nothing more and answers false.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QPushButton;
class QStatusBar;

namespace data {
class TDataSet;
}

namespace ui {
class DbEdit;
}

namespace toolkit {

class TDBFrame;

class TDBForm : public ui::Form {
    Q_OBJECT
public:
    explicit TDBForm(QWidget* parent = nullptr);

    TDBFrame* DBFrame;
    QStatusBar* StatusBar;
    QWidget* pWahl;
    QPushButton* btOk;
    QPushButton* btCancel;
    QPushButton* btSel;

    std::string SearchStr;
    std::string Filter;
    std::string LoadPosVers;

    data::TDataSet* dataSet() const;

    void exec(const std::string& title, data::TDataSet* dataSet, const std::string& fieldList, bool readOnly);
    void execModal(const std::string& title, data::TDataSet* dataSet, const std::string& fieldList, bool readOnly);
    // Picks a record: true when closed with OK while the dataset stands on
    // a record.  A key without "=" searches the field list's first field.
    bool wahl(const std::string& title, data::TDataSet* dataSet, const std::string& fieldList, bool readOnly,
              const std::string& key = "");
    // Picks a record from a read-only list; the frame is writable again
    // afterwards.
    bool select(const std::string& title, data::TDataSet* dataSet, const std::string& fieldList);
    // Picks a record for a data-aware edit: on OK the edit gets the picked
    // record's value of the field (the edit's own field when none is
    // given), its dataset goes into edit state and the edit counts as
    // modified.
    bool DBedit(const std::string& title, data::TDataSet* dataSet, const std::string& fieldList,
                const std::string& fieldName, ui::DbEdit* edit, bool readOnly);

    // Losing the activation: pending changes are posted without a dialog
    // (once: a post that fails and opens a box, which takes the activation
    // again, does not post a second time).
    void deactivated();

protected:
    bool closeQuery() override;
    void doShow() override;
    void doClose() override;
    void doDeactivate() override;

private:
    bool prepare(const std::string& caption, data::TDataSet* dataSet, const std::string& fieldList, bool readOnly);
    bool picked() const;
    bool FPosting = false;
};

}  // namespace toolkit
