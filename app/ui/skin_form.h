// The colour-scheme dialog ("Skin"): nineteen background colours, a
// preview on the dialog itself, and the chosen one applied to every window
// of the program and kept as the setting "FormColor".
#pragma once

#include "platform/ui/form.h"
#include "toolkit/colors.h"

#include <cstdint>

class QLabel;
class QListWidget;
class QPushButton;

namespace app {

struct SkinScheme {
    const char* name;
    toolkit::TColor color;
};
inline constexpr int kSkinSchemes = 19;
extern const SkinScheme skinSchemes[kSkinSchemes];
// "Himmelblau", the colour of a first start.
inline constexpr int32_t kDefaultFormColor = 15780518;

class TSkin : public ui::Form {
    Q_OBJECT
public:
    explicit TSkin(QWidget* parent = nullptr);

    // The colour of a scheme; -1 (no scheme chosen) and any other index
    // outside the list give the colour the program's windows have now.
    toolkit::TColor SkinColor(int index) const;
    // Start-up: the stored "FormColor" (c when there is none), read
    // leniently as an integer, applied to every window.
    void Ini(int32_t c);
    // "Farbe wählen...": shows the dialog modally.
    void choose();

    // A click on a scheme: the dialog shows itself in its colour.
    void preview(int index);
    // "Speichern": the previewed colour goes to every window and into the
    // settings; the dialog closes.
    void save();

    toolkit::TColor previewColor() const { return FPreview; }
    toolkit::TColor appliedColor() const { return FApplied; }

    QLabel* lHeading;
    QListWidget* lbColors;
    QPushButton* btSave;
    QPushButton* btCancel;

private:
    void apply(toolkit::TColor color);
    toolkit::TColor FPreview;
    toolkit::TColor FApplied;
};

}  // namespace app
