/*
 * Tests which addresses get through to the opener. Each test installs a recording opener that
 * reports success, so the result of openExternalUrl and the recorded list must agree: one entry
 * for an accepted address, none for a refused one. The default scope takes web addresses, and
 * webAndMail adds mail drafts, which are cleaned before they are handed on.
 */
#include "platform/external_url.h"

#include <gtest/gtest.h>

#include <QList>

using namespace zelvora;

// Addresses from the network reach the system browser only as http or https
// with a host; everything else is refused before the browser sees it.
TEST(ExternalUrlTest, OnlyWebAddressesWithAHostAreHandedOn) {
    QList<QUrl> handed;
    setExternalUrlOpener([&](const QUrl& url) {
        handed.append(url);
        return true;
    });
    // The scheme is matched whatever its case, and "https:relative/path" fails because it has a
    // scheme but no host.
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.com/a?b=c", true}, {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/x", true},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"ftp://example.com/f", false},
        {"mailto:a@example.com", false},     {"https://", false},
        {"https:relative/path", false},      {"", false},
    };
    for (const auto& c : cases) {
        handed.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(openExternalUrl(url), c.opened) << c.url;
        EXPECT_EQ(handed, c.opened ? QList<QUrl>{url} : QList<QUrl>{}) << c.url;
    }
    // The opener refers to the local list, so it has to be removed before the test returns.
    setExternalUrlOpener(nullptr);
}

// Links a person wrote in a message may also open a mail draft, with the
// recipient and plain draft fields only; other schemes stay refused.
TEST(ExternalUrlTest, MessageLinksAlsoOpenMailDrafts) {
    QList<QUrl> handed;
    setExternalUrlOpener([&](const QUrl& url) {
        handed.append(url);
        return true;
    });
    // Draft fields that are not accepted are dropped without refusing the link: attach goes and
    // subject=hi stays, and an encoded name such as "%61ttach" is dropped as well. With no field
    // left the "?" goes too. A missing recipient, a host part or a fragment refuses the whole
    // link.
    const struct {
        const char* url;
        const char* handedAs;  // nullptr: refused
    } cases[] = {
        {"mailto:bob@example.com", "mailto:bob@example.com"},
        {"MAILTO:bob@example.com", "mailto:bob@example.com"},
        {"mailto:a@example.com,b@example.com?subject=Hi%20there&body=x",
         "mailto:a@example.com,b@example.com?subject=Hi%20there&body=x"},
        {"mailto:bob@example.com?attach=/etc/passwd&subject=hi",
         "mailto:bob@example.com?subject=hi"},
        {"mailto:bob@example.com?Attachment=%2Fhome&%61ttach=~/.ssh/id_rsa",
         "mailto:bob@example.com"},
        {"mailto:bob@example.com?CC=c@example.com", "mailto:bob@example.com?CC=c@example.com"},
        {"https://example.com/x", "https://example.com/x"},
        {"mailto:", nullptr},
        {"mailto:?subject=x", nullptr},
        {"mailto://evil.example.com/x", nullptr},
        {"mailto:bob@example.com#frag", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.com/f", nullptr},
        {"smb://host/share", nullptr},
        {"zelvora-evil://x", nullptr},
    };
    for (const auto& c : cases) {
        handed.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(openExternalUrl(url, ExternalUrlScope::webAndMail), c.handedAs != nullptr)
            << c.url;
        EXPECT_EQ(handed,
                  c.handedAs ? QList<QUrl>{QUrl(QString::fromLatin1(c.handedAs))} : QList<QUrl>{})
            << c.url;
        // Elsewhere a mail link opens nothing.
        if (QString::fromLatin1(c.url).startsWith(QLatin1String("mailto"), Qt::CaseInsensitive)) {
            // Cleared so that only the call in the default scope can fill it.
            handed.clear();
            EXPECT_FALSE(openExternalUrl(url)) << c.url;
            EXPECT_TRUE(handed.isEmpty()) << c.url;
        }
    }
    setExternalUrlOpener(nullptr);
}
