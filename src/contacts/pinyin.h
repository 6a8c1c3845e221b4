#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <memory>
#include <unordered_map>

namespace zelvora::contacts {

// Toneless pinyin of Chinese characters through ICU's "Han-Latin; Latin-ASCII"
// transliterator, one character at a time so that syllables and initials come
// out apart. Creating the transliterator takes a tenth of a second and more,
// so it is made once, on a worker, from warmUp() on; the syllable of each
// code point is looked up once and kept. Lookups belong to one thread (the
// UI thread in the program).
class PinyinDictionary {
public:
    PinyinDictionary();
    ~PinyinDictionary();
    PinyinDictionary(const PinyinDictionary&) = delete;
    PinyinDictionary& operator=(const PinyinDictionary&) = delete;

    // The process-wide dictionary.
    static PinyinDictionary& shared();

    // Starts making the transliterator on a worker; later calls do nothing.
    void warmUp();
    // Completes once the transliterator is made (or could not be).
    [[nodiscard]] QCoro::Task<void> ready();
    // Waits for it on this thread (benchmarks and workers).
    void waitUntilReady();
    [[nodiscard]] bool isReady() const;

    // A character the dictionary converts: U+4E00..U+9FFF and "〇".
    [[nodiscard]] static bool isHan(char32_t codePoint);
    // The lower-case syllable of one character ("zhang" for 张); empty when
    // the transliterator leaves it unchanged or is not ready.
    [[nodiscard]] QString syllable(char32_t codePoint);
    // The text with each Chinese character replaced by its syllable followed
    // by `separator` (none by default); other characters kept; lower case.
    [[nodiscard]] QString pinyin(const QString& text, const QString& separator = {});
    // The text with each Chinese character replaced by its syllable's first
    // letter ("zs" for 张三); other characters kept; lower case.
    [[nodiscard]] QString initials(const QString& text);

    // Lookups that reached ICU (the rest came from memory).
    [[nodiscard]] qint64 icuCalls() const { return icuCalls_; }

    // Holds the ICU transliterator (ICU's namespace is versioned, so the
    // type stays in the source file).
    struct Transliteration;

private:
    void takeTransliterator();

    QFuture<Transliteration*> making_;
    bool started_ = false;
    std::unique_ptr<Transliteration> transliterator_;
    bool taken_ = false;
    std::unordered_map<char32_t, QString> syllables_;
    qint64 icuCalls_ = 0;
};

}  // namespace zelvora::contacts
