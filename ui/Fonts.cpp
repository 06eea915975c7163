#include "ui/Fonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace vcl {

QFont DialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void InstallFontFallback() {
    // Liberation Sans sets the captions within a pixel or two of the widths the windows were laid
    // out for at 11 pixels ("Ответственность за использование": 181 against 184), where the other
    // Cyrillic faces at hand are 9 to 23 pixels off. Where "MS Sans Serif" itself is installed it
    // is still found first: substitutes are only tried when a family is missing.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("FreeSans")});
}

QFont FittingFont(const QFont& font, const QString& caption, int room) {
    constexpr int kSmallest = 7;
    QFont fitted = font;
    for (int size = font.pixelSize() - 1;
         size >= kSmallest && QFontMetrics(fitted).horizontalAdvance(caption) > room; --size) {
        fitted.setPixelSize(size);
    }
    return fitted;
}

}  // namespace vcl
