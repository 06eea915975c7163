#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace vcl {

namespace {

const QString kDesignedFamily = QStringLiteral("MS Sans Serif");

// The families the windows ask for, first to last; set by InstallFontFallback.
QStringList& DialogFamilies() {
    static QStringList families{kDesignedFamily};
    return families;
}

}  // namespace

QFont DialogFont() {
    QFont font(DialogFamilies().constFirst());
    font.setFamilies(DialogFamilies());
    font.setPixelSize(11);
    return font;
}

void InstallFontFallback() {
    // Liberation Sans sets the captions within a pixel or two of the widths the windows were laid
    // out for at 11 pixels ("Ответственность за использование": 181 against 184), where the other
    // Cyrillic faces at hand are 9 to 23 pixels off. Where "MS Sans Serif" itself is installed it
    // is still found first: substitutes are only tried when a family is missing.
    const QStringList standIns{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                               QStringLiteral("FreeSans")};
    QFont::insertSubstitutions(kDesignedFamily, standIns);
    // Asked for a family that is not installed, Qt asks fontconfig for the faces that would stand
    // in for it and for the face it then finds (about 2 ms as the first window is drawn); asked
    // for the installed stand-in itself, for none until a character is missing from it. So the
    // windows ask for that one directly, followed by the other installed stand-ins: a character
    // the face lacks is looked for where it was.
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(kDesignedFamily, Qt::CaseInsensitive)) {
        return;
    }
    QStringList found;
    for (const QString& family : standIns) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            found.append(family);
        }
    }
    if (!found.isEmpty()) {
        DialogFamilies() = found;
    }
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
