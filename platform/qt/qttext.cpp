// Texts between the editor and Qt: the editor's strings taken as UTF-8 when they are valid, else
// as ISO-8859-1, and Qt's strings copied back as UTF-8 without cutting a character.
#include <cstring>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

QString FromText(const char* text) {
    if (!text) return QString();
    QByteArray bytes(text);
    QString s = QString::fromUtf8(bytes);
    if (s.toUtf8() == bytes) return s;
    return QString::fromLatin1(bytes);
}

size_t CopyText(const QString& text, char* buffer, size_t size) {
    QByteArray bytes = text.toUtf8();
    if (buffer && size) {
        size_t n = std::min(size - 1, size_t(bytes.size()));
        // Do not cut a character in two.
        while (n > 0 && n < size_t(bytes.size()) && (uint8_t(bytes[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
        std::memcpy(buffer, bytes.constData(), n);
        buffer[n] = '\0';
    }
    return size_t(bytes.size());
}

} // namespace varn::ui::qt
