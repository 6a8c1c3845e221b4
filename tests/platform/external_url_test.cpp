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
    setExternalUrlOpener(nullptr);
}
