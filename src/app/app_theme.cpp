/*
 * Sets the application-wide locale, toolkit translation, palette and base font. installAppTheme()
 * finishes with applyFontScale() at 1.0, and a later call of the latter changes the font alone.
 */
#include "app/app_theme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>

#include "ui/tokens.h"

namespace zelvora {

void installAppTheme(QApplication& app) {
    // An empty display name keeps the toolkit from appending the application's name to window
    // titles.
    app.setApplicationDisplayName(QString());
    const QLocale zh(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(zh);

    // The toolkit's own texts (standard buttons, file dialogs) in Chinese.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // installTranslator() does not take ownership, so the application is the parent. If no file
    // loads, the translator is deleted and the toolkit keeps its source texts.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(zh, QStringLiteral("qtbase"), QStringLiteral("_"), dir))
        QCoreApplication::installTranslator(qtbase);
    else
        delete qtbase;

    const AppPalette light(false);
    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, light.background());
    pal.setColor(QPalette::Base, light.surface());
    pal.setColor(QPalette::AlternateBase, light.fillAlt());
    pal.setColor(QPalette::WindowText, light.textPrimary());
    pal.setColor(QPalette::Text, light.textPrimary());
    pal.setColor(QPalette::ButtonText, light.textPrimary());
    pal.setColor(QPalette::Button, light.surface());
    pal.setColor(QPalette::PlaceholderText, light.textHint());
    pal.setColor(QPalette::Highlight, AppPalette::primaryBlue());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Link, AppPalette::primaryBlue());
    pal.setColor(QPalette::Mid, light.divider());
    app.setPalette(pal);
    applyFontScale(app, 1.0);
}

void applyFontScale(QApplication& app, double scale) {
    // Body text is the 15-unit style; every other style scales from tokens.
    QFont f = app.font();
    f.setFamilies(appFontFamilies());
    // Computed from the token and not from the current font, so repeated calls do not add up: 15
    // at 1.2 gives 18. The floor of 1 is needed because a pixel size must be above zero.
    f.setPixelSize(std::max(1, qRound(textStyle30().size * scale)));
    app.setFont(f);
}

}  // namespace zelvora
