// Conversions between the program's GBK texts and Qt's Unicode strings, and the fonts
// the layouts name; the only place where the two encodings meet.
#include <QFontDatabase>
#include <QStringList>

#include "ui/qt/platform.h"

namespace tv::ui::qt {

QString toQString(const Text& text) {
    const std::string utf8 = utf8FromGbkLossy(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<Text> characterFromQString(const QString& character) {
    const QByteArray utf8 = character.toUtf8();
    return gbkFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Text fromQString(const QString& text, int* replaced) {
    if (replaced != nullptr) *replaced = 0;
    const QByteArray utf8 = text.toUtf8();
    if (auto whole = gbkFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        return *whole;
    }
    // Slow path, only for text holding a character without a GBK form: one code point
    // at a time, so that only the offending characters are lost.
    std::string out;
    const auto codePoints = text.toUcs4();
    for (const char32_t cp : codePoints) {
        const QString one = QString::fromUcs4(&cp, 1);
        if (auto gbk = characterFromQString(one)) {
            out += gbk->bytes();
        } else {
            out += '?';
            if (replaced != nullptr) ++*replaced;
        }
    }
    return Text(out);
}

namespace {

// An installed family for "宋体": the font itself under either of its names, else a
// font that covers Simplified Chinese. 宋体 gives Latin letters half the width of a
// Chinese character, so the fixed-pitch CJK fonts come first: with them the layouts'
// tight label widths still hold their texts.
QString resolveFamily(const QString& wanted) {
    const QStringList installed = QFontDatabase::families();
    QStringList candidates{wanted};
    if (wanted == QStringLiteral("宋体") || wanted.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0) {
        candidates << QStringLiteral("SimSun") << QStringLiteral("宋体") << QStringLiteral("NSimSun");
    }
    for (const QString& c : candidates) {
        if (installed.contains(c, Qt::CaseInsensitive)) return c;
    }
    static const QString cjk = [] {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const char* preferred :
             {"Noto Sans Mono CJK SC", "WenQuanYi Micro Hei Mono", "WenQuanYi Zen Hei Mono", "AR PL UMing CN",
              "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Serif CJK SC",
              "AR PL UKai CN", "Droid Sans Fallback"}) {
            if (chinese.contains(QLatin1String(preferred), Qt::CaseInsensitive)) return QString::fromLatin1(preferred);
        }
        return chinese.isEmpty() ? QString() : chinese.front();
    }();
    return cjk.isEmpty() ? wanted : cjk;
}

}  // namespace

QFont fontFor(const FontChoice& wanted) {
    QFont font(resolveFamily(wanted.family.empty() ? QStringLiteral("宋体") : toQString(wanted.family)));
    font.setPixelSize(wanted.pixelHeight > 0 ? wanted.pixelHeight : 12);
    font.setBold(wanted.bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont defaultUiFont() { return fontFor(FontChoice{"宋体"_gbk, 12, false, "GB2312"_gbk}); }

}  // namespace tv::ui::qt
