// The program's rich-text codec: RTF (letterheads and texts stored in
// formatted-memo fields, written by the Windows rich-edit control or by
// us) to a QTextDocument and back.
//
// What it keeps: paragraphs with alignment, first-line, left and right
// indents, space before and after, bullets; runs with font family, size,
// bold, italic, underline, strike-out and colour; tabs and line breaks;
// PNG, JPEG and bitmap pictures.  The writer emits code page 1252 with
// \uN for every other character, so any RTF reader keeps the text.
//
// Indents: RTF counts twips; the document counts pixels at 96 per inch
// (15 twips each), so a width read and written again stays exact.
#pragma once

#include <string>
#include <string_view>

class QTextDocument;

namespace ui {

// Replaces the document's content with the RTF text.  Text that is no RTF
// is taken as plain text (the rich-edit control does the same).
void rtfToDocument(std::string_view rtf, QTextDocument& doc);

std::string documentToRtf(const QTextDocument& doc);

inline constexpr double kTwipsPerPixel = 15.0;

}  // namespace ui

namespace ui {
// Makes every rich-text control (DbRichEdit) store its document as RTF.
void installRichTextCodec();
}  // namespace ui
