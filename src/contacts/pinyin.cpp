/*
 * Converts Chinese text to syllables or initials with an ICU transliterator that is built on a
 * worker thread. The future carries a raw pointer, which the lookup side moves into a unique_ptr
 * once the work is finished. Lookups before that point return nothing and are not cached, so
 * callers who need a result must first await ready() or call waitUntilReady(). The flags and the
 * cache have no lock, so these calls must stay on one thread.
 */
#include "contacts/pinyin.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QCoroFuture>
#include <QtConcurrent>

#include "platform/log.h"

namespace zelvora::contacts {

struct PinyinDictionary::Transliteration {
    std::unique_ptr<icu::Transliterator> icu;
};

namespace {

PinyinDictionary::Transliteration* makePinyinTransliterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    // A failure becomes a null result rather than an exception. The dictionary then counts as
    // ready, but each lookup comes back empty and the text keeps its characters.
    if (U_FAILURE(status) || !t) {
        logLine(QStringLiteral("[Pinyin]"), QStringLiteral("transliterator unavailable: ") +
                                                QString::fromLatin1(u_errorName(status)));
        return nullptr;
    }
    return new PinyinDictionary::Transliteration{std::move(t)};
}

template <typename Fn>
void forEachCodePoint(const QString& text, Fn fn) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text.at(i).unicode();
        // A valid pair is joined and its second half skipped: D83D followed by DE00 gives one call
        // with U+1F600. An unpaired surrogate is passed on as it stands, so nothing is lost.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            fn(char32_t(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode())));
            ++i;
        } else {
            fn(char32_t(unit));
        }
    }
}

// Appends one code point that the dictionary leaves as it is, lower-cased.
void appendKept(QString& out, char32_t cp) {
    if (cp < 0x10000) {
        out += QChar(char16_t(cp)).toLower();
    } else {
        out += QString::fromUcs4(&cp, 1).toLower();
    }
}

}  // namespace

PinyinDictionary::PinyinDictionary() = default;

PinyinDictionary::~PinyinDictionary() {
    // Until it is taken, the result is a raw pointer without an owner, so the destructor waits for
    // the worker and deletes it. Once taken, the unique_ptr does this.
    if (started_ && !taken_) {
        making_.waitForFinished();
        delete making_.result();
    }
}

PinyinDictionary& PinyinDictionary::shared() {
    static PinyinDictionary dictionary;
    return dictionary;
}

void PinyinDictionary::warmUp() {
    if (started_) return;
    started_ = true;
    making_ = QtConcurrent::run(makePinyinTransliterator);
}

QCoro::Task<void> PinyinDictionary::ready() {
    warmUp();
    if (!making_.isFinished()) co_await making_;
    takeTransliterator();
}

void PinyinDictionary::waitUntilReady() {
    warmUp();
    making_.waitForFinished();
    takeTransliterator();
}

bool PinyinDictionary::isReady() const {
    return taken_ || (started_ && making_.isFinished());
}

void PinyinDictionary::takeTransliterator() {
    if (taken_ || !started_ || !making_.isFinished()) return;
    // A separate flag is needed because a failed creation leaves the pointer null. Without it, the
    // result would be fetched again on each lookup.
    taken_ = true;
    transliterator_.reset(making_.result());
}

bool PinyinDictionary::isHan(char32_t codePoint) {
    return (codePoint >= 0x4E00 && codePoint <= 0x9FFF) || codePoint == 0x3007;
}

QString PinyinDictionary::syllable(char32_t codePoint) {
    const auto known = syllables_.find(codePoint);
    if (known != syllables_.end()) return known->second;
    takeTransliterator();
    if (!transliterator_) return {};  // not ready: not remembered, asked again later
    ++icuCalls_;
    icu::UnicodeString text{UChar32(codePoint)};
    const icu::UnicodeString original = text;
    transliterator_->icu->transliterate(text);
    QString out;
    // Text that ICU left unchanged has no syllable. The empty answer is cached below too, so such
    // a character reaches ICU once.
    if (text != original) {
        std::string utf8;
        text.toUTF8String(utf8);
        out = QString::fromStdString(utf8).trimmed().toLower();
    }
    syllables_.emplace(codePoint, out);
    return out;
}

QString PinyinDictionary::pinyin(const QString& text, const QString& separator) {
    QString out;
    out.reserve(text.size() * 4);
    forEachCodePoint(text, [&](char32_t cp) {
        const QString s = isHan(cp) ? syllable(cp) : QString();
        if (s.isEmpty()) {
            appendKept(out, cp);
        } else {
            out += s;
            // The separator follows each syllable, the last one included: 张三 with "-" gives
            // "zhang-san-".
            out += separator;
        }
    });
    return out;
}

QString PinyinDictionary::initials(const QString& text) {
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) {
        const QString s = isHan(cp) ? syllable(cp) : QString();
        if (s.isEmpty())
            appendKept(out, cp);
        else
            out += s.at(0);
    });
    return out;
}

}  // namespace zelvora::contacts
