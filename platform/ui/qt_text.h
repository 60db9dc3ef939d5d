// UTF-8 std::string <-> QString, the one conversion every widget of the
// program uses (texts are UTF-8 everywhere outside Qt).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ui {

inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ss(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace ui
