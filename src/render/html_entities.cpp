/*
 * Turns one complete character reference into the text it stands for. decodeEntity() strips "&"
 * and ";", then takes either the numeric way, which parses decimal or hex digits, or the named
 * way, which looks the body up in a fixed table. Both end in fromCodePoint(), which replaces code
 * points that cannot stand in text. Whatever cannot be parsed or found comes back exactly as it
 * was given, so no input is lost.
 */
#include "render/html_entities.h"

#include <QHash>

namespace zelvora::render {
namespace {

// The references people actually type; markdown hands each one over whole.
const QHash<QString, char32_t>& named() {
    // Built once, on the first call. Names are stored without "&" and ";" and match by exact case,
    // so "&AMP;" is not found. Giving characters by number keeps invisible ones such as nbsp, zwj
    // and shy recognisable here.
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("amp"), U'&'},      {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},       {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},    {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},     {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122},  {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("mdash"), 0x2014},  {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201C},  {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("laquo"), 0xAB},    {QStringLiteral("raquo"), 0xBB},
        {QStringLiteral("middot"), 0xB7},   {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("deg"), 0xB0},      {QStringLiteral("plusmn"), 0xB1},
        {QStringLiteral("times"), 0xD7},    {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("para"), 0xB6},     {QStringLiteral("sect"), 0xA7},
        {QStringLiteral("cent"), 0xA2},     {QStringLiteral("pound"), 0xA3},
        {QStringLiteral("yen"), 0xA5},      {QStringLiteral("euro"), 0x20AC},
        {QStringLiteral("larr"), 0x2190},   {QStringLiteral("rarr"), 0x2192},
        {QStringLiteral("uarr"), 0x2191},   {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("harr"), 0x2194},   {QStringLiteral("le"), 0x2264},
        {QStringLiteral("ge"), 0x2265},     {QStringLiteral("ne"), 0x2260},
        {QStringLiteral("infin"), 0x221E},  {QStringLiteral("check"), 0x2713},
        {QStringLiteral("hearts"), 0x2665}, {QStringLiteral("star"), 0x2606},
        {QStringLiteral("frac12"), 0xBD},   {QStringLiteral("frac14"), 0xBC},
        {QStringLiteral("frac34"), 0xBE},   {QStringLiteral("sup2"), 0xB2},
        {QStringLiteral("sup3"), 0xB3},     {QStringLiteral("micro"), 0xB5},
        {QStringLiteral("ensp"), 0x2002},   {QStringLiteral("emsp"), 0x2003},
        {QStringLiteral("thinsp"), 0x2009}, {QStringLiteral("zwj"), 0x200D},
        {QStringLiteral("zwnj"), 0x200C},   {QStringLiteral("shy"), 0xAD},
        {QStringLiteral("iexcl"), 0xA1},    {QStringLiteral("iquest"), 0xBF},
    };
    return table;
}

QString fromCodePoint(char32_t cp) {
    // NUL, surrogates and out-of-range numbers become the replacement character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // Code points above 0xFFFF become two UTF-16 units: 0x1F600 gives D83D DE00, so the result can
    // have size 2.
    return QString::fromUcs4(&cp, 1);
}

}  // namespace

QString decodeEntity(QStringView entity) {
    // The shortest form accepted has one character between the marks; "&;" is returned as it is.
    if (entity.size() < 3 || entity.front() != QLatin1Char('&') ||
        entity.back() != QLatin1Char(';'))
        return entity.toString();
    // For "&lt;" the size is 4, so two characters are taken from position 1: "lt".
    const QStringView body = entity.mid(1, entity.size() - 2);
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex =
            body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
        // The digits start after "#x" or "#": "#x1F600" is read as hex 1F600, "#39" as decimal 39,
        // the apostrophe. With no digits, a stray character or a number beyond 64 bits, ok is
        // false and the reference stays as typed.
        const qulonglong n =
            hex ? body.mid(2).toULongLong(&ok, 16) : body.mid(1).toULongLong(&ok, 10);
        if (!ok) return entity.toString();
        // The range is tested before narrowing to 32 bits. Otherwise 4294967361, which is 2^32 +
        // 65, would wrap round to 65 and show as "A".
        return fromCodePoint(n > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(n));
    }
    const auto it = named().constFind(body.toString());
    // Comparing with constEnd() works because named() returns the same table on both calls.
    if (it == named().constEnd()) return entity.toString();
    return fromCodePoint(*it);
}

}  // namespace zelvora::render
