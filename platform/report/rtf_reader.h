// A small RTF reader for rich-text objects: paragraphs and line breaks,
// fonts (\f with the font table), sizes (\fs), bold, italic, underline,
// strike-out, colours (\cf with the colour table), alignment (\ql \qc \qr
// \qj), characters as \'hh (code page 1252) and \uN.  Pictures, fields
// and other destinations are skipped.  The user interface's rich-text
// codec replaces it when registered (setRichTextDecoder).
#pragma once

#include <memory>
#include <string>

class QTextDocument;

namespace report {

std::unique_ptr<QTextDocument> rtfToDocument(const std::string& rtf);

}  // namespace report
