// QR codes drawn with libqrencode, read back with the decoder and
// dispatched against the devserver; the group-creation listener.

#include "contacts/qr_dispatch.h"

#include <qrencode.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPushButton>
#include <QtEndian>

#include "contact_pages_fixture.h"
#include "contacts/contact_links.h"
#include "contacts/group_creation_listener.h"
#include "contacts/user_profile_page.h"
#include "platform/external_url.h"
#include "render/image_viewer_page.h"
#include "render/qr_ports.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora::test {
namespace {

using contacts::InviteLinkParser;

// `text` as a QR code, `scale` pixels a module, with its quiet zone, on white.
QImage qrPicture(const QString& text, int scale = 6) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest code that holds the text, and the final 1 keeps
    // upper and lower case apart. The call returns null on failure, which becomes a null image
    // here.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return {};
    const int quiet = 4;
    // The quiet zone counts on both sides: a code 21 modules wide at scale 6 gives (21 + 8) * 6 =
    // 174 pixels.
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    // libqrencode keeps one byte a module, row by row, with the colour in bit 0 and other
    // properties in the higher bits. Without the mask, white modules that carry such a property
    // would be painted black.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    QRcode_free(code);
    return image;
}

// The buffer writes straight into `out`, so the PNG bytes stay in memory and can be put on the
// server without a file.
QByteArray pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Swaps the process-wide hooks of the contacts code for ones that record into the fixture. They
// outlive a single test, so whatever SetUp replaces must be undone in TearDown.
class QrDispatchTest : public ContactPagesFixture {
protected:
    void SetUp() override {
        // The base runs first, since the lines below already need its `server`.
        ContactPagesFixture::SetUp();
        carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
        // The lambda reads `sync` at each call instead of keeping its present value. It holds
        // `this`, so it must be gone before the fixture is.
        contacts::setSessionSource([this] { return sync; });
        // The groups' join page stands in as a page that keeps its code.
        savedJoinLinks = contacts::contactPageLinks();
        contacts::contactPageLinks().groupInvitation = [](const QString& code) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("GroupInvitationPage"));
            page->setProperty("code", code);
            return page;
        };
        // Takes the place of the system's browser: the address is noted in `opened` and reported
        // as opened, so nothing leaves the test.
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override {
        // The hooks are undone in front of the base's TearDown, because two of them capture this
        // fixture and would otherwise outlast what they use.
        setExternalUrlOpener(nullptr);
        contacts::contactPageLinks() = savedJoinLinks;
        contacts::setSessionSource({});
        render::setQrPorts({});
        ContactPagesFixture::TearDown();
    }
    contacts::ContactPageLinks savedJoinLinks;

    QString carol;
    QList<QUrl> opened;
};

TEST_F(QrDispatchTest, InvitePatternsFindTheirCodes) {
    struct Case {
        QString text;
        std::optional<QString> user, group;
    };
    // The code is what follows the last `invite?=` up to the end of the line: spaces stay in it
    // ("42 now"), a CR or LF ends it, and of two markers the later wins ("7"). The scheme must be
    // in lower case, and an empty code counts as no match.
    const QList<Case> cases{
        {"zelvora://invite?=abc", "abc", std::nullopt},
        {"zelvora://invitegroup?=abc", std::nullopt, "abc"},
        {"see https://h.example/x/invite?=42 now", "42 now", std::nullopt},
        {"http://h/a/invite?=x/invite?=7", "7", std::nullopt},
        {"https://h/invitegroup?=42", std::nullopt, "42"},
        {"ZELVORA://invite?=abc", std::nullopt, std::nullopt},
        {"zelvora://invite?=abc\nline two", "abc", std::nullopt},
        {"zelvora://invite?=abc\r\nline two", "abc", std::nullopt},
        {"zelvora://invite?=\nabc", std::nullopt, std::nullopt},
        {"https://h/invite=42", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both parsers see every text, so a group link must also fail as a user link. It does,
        // since `invitegroup?=` does not contain `invite?=`.
        EXPECT_EQ(InviteLinkParser::userInviteCode(c.text), c.user);
        EXPECT_EQ(InviteLinkParser::groupInviteCode(c.text), c.group);
    }
    // A code ends up in a request path such as /api/user/abc, so separators, spaces, percent signs
    // and letters outside ASCII are refused. 64 characters still pass, 65 do not.
    for (const auto& [code, usable] :
         QList<std::pair<QString, bool>>{{"abc_-09", true},
                                         {QString(64, 'a'), true},
                                         {QString(65, 'a'), false},
                                         {"", false},
                                         {"../friend/list", false},
                                         {"a b", false},
                                         {"a%2F", false},
                                         {QStringLiteral("用户"), false}})
        EXPECT_EQ(InviteLinkParser::isUsableCode(code), usable) << code.toStdString();
}

TEST_F(QrDispatchTest, ScannedTextsOpenWhatTheyName) {
    // No user has the id "abc", so its answer is scripted. Carol's cases use the account made in
    // SetUp.
    scriptAnswer("/api/user/abc",
                 QJsonObject{{"success", true},
                             {"data", QJsonObject{{"id", "abc"}, {"displayName", "Abc"}}}});
    struct Case {
        QString text;
        QString outcome;      // "user:<id>", "group:<code>", "web:<host>", "dialog", "toast:<text>"
        QString userRequest;  // the id asked for, "" for none
    };
    // An invite with an unusable code is handled as if it were no invite: with the app's own
    // scheme it ends in the dialog, with https it opens as a web page. In neither case is a user
    // asked for.
    const QList<Case> cases{
        {"zelvora://invite?=abc", "user:abc", "abc"},
        {"zelvora://invite?=" + carol, "user:" + carol, carol},
        {"https://127.0.0.1/y/invite?=" + carol, "user:" + carol, carol},
        {"http://127.0.0.1/a/invite?=x/invite?=" + carol, "user:" + carol, carol},
        {"zelvora://invite?=" + carol + "\nsecond line", "user:" + carol, carol},
        {"zelvora://invitegroup?=42", "group:42", ""},
        {"https://127.0.0.1/s/invitegroup?=42", "group:42", ""},
        {"https://127.0.0.1:8443/docs/page?q=1", "web:127.0.0.1", ""},
        {"mailto:someone@example.com", "dialog", ""},
        {"ftp://127.0.0.1/file", "dialog", ""},
        {QStringLiteral("只是一些文字"), "dialog", ""},
        {"zelvora://invite?=../friend/list", "dialog", ""},
        {"https://127.0.0.1/invite?=../friend/list", "web:127.0.0.1", ""},
        {"zelvora://invite?=nosuch", "toast:" + QStringLiteral("该用户不存在"), "nosuch"},
    };
    auto* context = hostNarrow(new QWidget);
    QStringList webTitles;
    // The web page leaves the stack by itself, perhaps before the checks below run. Its title is
    // therefore noted while it is on top, at each change of the stack.
    QObject::connect(nav, &Navigator::stackChanged, nav, [&] {
        if (auto* web = qobject_cast<ui::WebViewPage*>(nav->top())) webTitles.append(web->title());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QString> read = contacts::decodeQrImage(qrPicture(c.text));
        ASSERT_EQ(read, c.text) << "the drawn code did not read back";
        // Requests, toast, titles and opened addresses are all emptied before each case, so that
        // the checks below see only what this text caused.
        server->clearRecords();
        api->clearCache();  // each case asks the server afresh
        dismissToast();
        webTitles.clear();
        opened.clear();
        // The task is kept and awaited further down, so that the result dialog can be found, read
        // and closed first.
        auto task = contacts::handleScannedQr(context, *read, api);
        if (c.outcome == "dialog") {
            ASSERT_TRUE(waitUntil([] { return activeDialog() != nullptr; }, 10000));
            QDialog* dialog = activeDialog();
            EXPECT_EQ(labelText(dialog, "title"), QStringLiteral("扫码结果"));
            EXPECT_EQ(labelText(dialog, "resultText"), c.text);
            EXPECT_TRUE(dialog->findChild<QLabel*>("resultText")->textInteractionFlags() &
                        Qt::TextSelectableByMouse);
            dialog->findChild<QPushButton*>("closeButton")->click();
        }
        await(std::move(task));
        // (Toasts last a fiftieth of their time under the test clock: read at once.)
        const QString toast = toastText();
        QStringList asked;
        // The prefix "/appserver/api/user/" is 20 characters long, so mid(20) leaves the bare id.
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith("/appserver/api/user/")) asked.append(r.path.mid(20));
        // The lists must be equal, so a second request for the same user fails the case just as a
        // missing one does.
        EXPECT_EQ(asked, c.userRequest.isEmpty() ? QStringList() : QStringList{c.userRequest});
        if (c.outcome.startsWith("user:")) {
            auto* page = qobject_cast<contacts::UserProfilePage*>(nav->top());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->userId(), c.outcome.mid(5));
            nav->pop();
        } else if (c.outcome.startsWith("group:")) {
            ASSERT_EQ(nav->top()->objectName(), "GroupInvitationPage");
            EXPECT_EQ(nav->top()->property("code").toString(), c.outcome.mid(6));
            nav->pop();
        } else if (c.outcome.startsWith("web:")) {
            EXPECT_EQ(webTitles, QStringList{c.outcome.mid(4)});
            EXPECT_EQ(opened, QList<QUrl>{QUrl(c.text)});
            ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }, 10000));
        } else if (c.outcome.startsWith("toast:")) {
            EXPECT_EQ(toast, c.outcome.mid(6));
        }
        // Each case has to end on the first route, because the next one starts from the same
        // stack.
        EXPECT_EQ(nav->depth(), 1);
    }
    // An unknown user whose answer has no message.
    scriptAnswer("/api/user/zzz", QJsonObject{{"success", false}});
    // With no message to show, the toast falls back to a text of its own, one character shorter
    // than the one expected for "nosuch" above.
    await(contacts::handleScannedQr(context, "zelvora://invite?=zzz", api));
    EXPECT_EQ(toastText(), QStringLiteral("用户不存在"));
}

TEST_F(QrDispatchTest, DecodingFindsASmallCodeInALargePhotoAndNothingElsewhere) {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(0x88, 0x99, 0x77));
    {
        // The inner block ends the painter before the photo is read by the decoder.
        QPainter p(&photo);
        // At 5 pixels a module a code 29 modules wide would cover (29 + 8) * 5 = 185 of the
        // photo's 4000 pixels across, and it lies away from the centre.
        p.drawImage(2900, 2100, qrPicture("zelvora://invite?=" + carol, 5));
    }
    EXPECT_EQ(contacts::decodeQrImage(photo), "zelvora://invite?=" + carol);
    EXPECT_EQ(contacts::decodeQrImage(QImage()), std::nullopt);
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(contacts::decodeQrImage(blank), std::nullopt);

    // Files: read on a worker; an unreadable file gives nothing.
    const QString path = dir.filePath("photo.jpg");
    // JPEG is lossy, so this also shows that the code survives blurred module edges, which the
    // in-memory picture above does not have.
    ASSERT_TRUE(photo.save(path, "JPG", 92));
    EXPECT_EQ(await(contacts::scanQrFromFile(path)), "zelvora://invite?=" + carol);
    EXPECT_EQ(await(contacts::scanQrFromFile(dir.filePath("missing.png"))), std::nullopt);
}

TEST(QrReadBound, PicturesAreReadWholeDownScaledOrNotAtAll) {
    using Kind = contacts::QrReadPlan::Kind;
    // 6000 × 4000 is 24 million pixels and read whole, 16000 × 12000 is 192 million and scaled, 1
    // × 300'000'000 is refused: the area decides, not the longer side. QSize(-1, -1) is Qt's
    // invalid size, which QImageReader reports when it cannot tell; such a picture is planned as
    // whole.
    const struct {
        QSize declared;
        Kind kind;
    } cases[] = {
        {{4000, 3000}, Kind::whole},       {{6000, 4000}, Kind::whole},
        {{9000, 6000}, Kind::scaled},      {{16000, 12000}, Kind::scaled},
        {{30000, 30000}, Kind::refused},   {{65535, 65535}, Kind::refused},
        {{1, 300'000'000}, Kind::refused}, {{-1, -1}, Kind::whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared.width() << "x" << c.declared.height());
        const contacts::QrReadPlan plan = contacts::qrReadPlan(c.declared);
        EXPECT_EQ(plan.kind, c.kind);
        if (plan.kind == Kind::whole) {
            EXPECT_EQ(plan.size, c.declared);
        }
        if (plan.kind != Kind::scaled) continue;
        // The product is taken in 64 bits, as an int could overflow. The scaled area must lie
        // within the last percent below the limit, so a picture is never shrunk further than
        // needed.
        EXPECT_LE(qint64(plan.size.width()) * plan.size.height(), contacts::kQrWholePixels);
        EXPECT_GT(qint64(plan.size.width()) * plan.size.height(),
                  contacts::kQrWholePixels * 99 / 100);
        // The proportions have to survive the scaling: 9000 × 6000 must stay at about 1.5, or the
        // square modules of a code would be distorted.
        EXPECT_NEAR(double(plan.size.width()) / plan.size.height(),
                    double(c.declared.width()) / c.declared.height(), 0.01);
    }
}

// A PNG of `width` × `height` grey pixels whose rows are all zero, written in
// a few KB (the file says nothing of how much memory it needs).
QByteArray declaredPng(quint32 width, quint32 height) {
    // PNG stores its integers with the highest byte first, whatever the order of the machine.
    auto be32 = [](quint32 v) -> QByteArray {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    // The CRC-32 that PNG asks for, worked out bit by bit. `0u - (crc & 1u)` is all ones when the
    // low bit is set and zero otherwise, so the polynomial is applied only for a set bit.
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (char ch : bytes) {
            // Without the cast a byte from 0x80 up could be sign-extended and disturb the upper
            // bits of the sum.
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // The length counts the data only, while the checksum covers the type and the data. A reader
    // would reject the chunk if either were mixed up.
    auto chunk = [&](const char* type, const QByteArray& data) -> QByteArray {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body + be32(crc32(body));
    };
    // The length of 5 is given because the literal holds zero bytes, at the first of which a plain
    // conversion would stop.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // One row of zeros as a zlib stream (qCompress's without its length).
    const QByteArray packed = qCompress(QByteArray(int(width) + 1, 0)).mid(4);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", ihdr);
    png += chunk("IDAT", packed);
    png += chunk("IEND", {});
    return png;
}

TEST_F(QrDispatchTest, ASmallFileDeclaringHugeDimensionsIsNotDecoded) {
    const QString bomb = dir.filePath("bomb.png");
    QFile f(bomb);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(declaredPng(60000, 60000));
    f.close();
    EXPECT_LT(QFileInfo(bomb).size(), 200 * 1024);
    // The header alone yields the declared size, so it is known before any pixel is decoded. 60000
    // × 60000 is 3.6 billion pixels, far beyond the 900 million already refused in QrReadBound.
    EXPECT_EQ(QImageReader(bomb).size(), QSize(60000, 60000));
    rusage before{};
    // ru_maxrss is a high-water mark of the process, so the reading is taken just before the scan
    // and the difference shows how far the scan raised it.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(await(contacts::scanQrFromFile(bomb)), std::nullopt);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Its 3.6 GB of pixels were never allocated (peak resident size in KiB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024);

    // A large photo is still searched, down-scaled.
    QImage photo(7200, 5400, QImage::Format_Grayscale8);
    photo.fill(0xA0);
    {
        QPainter p(&photo);
        // Drawn at 8 pixels a module, larger than in the other tests, since the down-scaling takes
        // some of that away.
        p.drawImage(5000, 3600, qrPicture("zelvora://invite?=" + carol, 8));
    }
    const QString large = dir.filePath("large.jpg");
    ASSERT_TRUE(photo.save(large, "JPG", 90));
    photo = QImage();
    EXPECT_EQ(await(contacts::scanQrFromFile(large)), "zelvora://invite?=" + carol);
}

TEST_F(QrDispatchTest, TheViewerRecognisesTheCodeOfAPictureOnTheServer) {
    // Needed before the viewer is used: it ties the viewer's recognition to the contact pages,
    // where this test expects to end up.
    contacts::installQrDispatch();
    const QString withCode = server->putObject(
        "qr/carol.png", pngOf(qrPicture("zelvora://invite?=" + carol)), "image/png");
    QImage white(300, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString without = server->putObject("qr/plain.png", pngOf(white), "image/png");
    hostNarrow(new QWidget);
    render::MediaItem first;
    first.url = withCode;
    render::MediaItem second;
    second.url = without;
    // The list starts at index 0, the picture with the code; the second picture must not be the
    // one that is searched.
    auto* viewer = new render::ImageViewerPage(render::MediaList{first, second}, 0);
    nav->push(slideRoute(viewer));
    await(viewer->recognizeQrInViewerItem());
    auto* page = qobject_cast<contacts::UserProfilePage*>(nav->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userId(), carol);
    // The code holds only carol's id, so the name shows that the profile was fetched from the
    // server.
    EXPECT_EQ(page->name(), QStringLiteral("陈思思"));
    nav->pop();
    // A picture without a code says so.
    render::MediaItem plain;
    plain.url = without;
    auto* plainViewer = new render::ImageViewerPage(render::MediaList{plain}, 0);
    nav->push(slideRoute(plainViewer));
    await(plainViewer->recognizeQrInViewerItem());
    EXPECT_EQ(toastText(), QStringLiteral("未发现二维码或无法识别"));
    // When nothing is found the viewer stays on top and only the toast appears.
    EXPECT_EQ(nav->top(), plainViewer);
    nav->pop();
    // The decoders alone; an address that cannot be had gives nothing.
    EXPECT_EQ(await(contacts::scanQrFromUrl(withCode)), "zelvora://invite?=" + carol);
    EXPECT_EQ(await(contacts::scanQrFromUrl(without)), std::nullopt);
    EXPECT_EQ(await(contacts::scanQrFromUrl(server->origin() + "/objects/none.png")), std::nullopt);
}

TEST(QrSeed, TheDefaultSeedCarriesCarolsInviteCodeAndAnOfficialAccount) {
    DevServer seeded;
    ASSERT_TRUE(seeded.start(0));
    ASSERT_TRUE(seeded.loadSeed(DevServer::defaultSeed())) << seeded.lastError().toStdString();
    const QString alice = seeded.userIdByName("alice");
    const QString carol = seeded.userIdByName("carol");
    const QString official = seeded.userIdByName("zelvora_official");
    ASSERT_FALSE(official.isEmpty());
    // The picture of carol's invite code in alice's chat with bob.
    QStringList decoded;
    // Adding the conversation of alice and bob again serves as a lookup: it gives the id of the
    // seeded one, with its messages.
    for (const QJsonValue& v :
         seeded.messages(seeded.addDirectConversation(alice, seeded.userIdByName("bob")))) {
        const QJsonObject m = v.toObject();
        if (m.value("contentType").toInt() != 1) continue;
        // The content is JSON inside a JSON string, so it needs a parse of its own to reach the
        // address.
        const QString url = QJsonDocument::fromJson(m.value("content").toString().toUtf8())
                                .object()
                                .value("url")
                                .toString();
        // Pictures are taken straight from the server's store by the key behind this prefix,
        // without a request. Addresses elsewhere are passed over.
        const QString prefix = seeded.origin() + "/objects/";
        if (!url.startsWith(prefix)) continue;
        if (const auto text =
                contacts::decodeQrImage(QImage::fromData(seeded.object(url.mid(prefix.size())))))
            decoded.append(*text);
    }
    // Pictures without a code add nothing to the list, so exactly one picture in the chat may
    // carry a code.
    EXPECT_EQ(decoded, QStringList{"zelvora://invite?=" + carol});
    // The official account's conversation with alice is of type 2.
    const QString conversation = seeded.addOfficialConversation(official, alice);
    // A pair has one conversation: asking for a direct one returns the official one that exists.
    EXPECT_EQ(seeded.addDirectConversation(official, alice), conversation);
    EXPECT_FALSE(seeded.messages(conversation).isEmpty());
    EXPECT_EQ(seeded.user(official).value("username").toString(), "zelvora_official");
}

TEST_F(QrDispatchTest, TheGroupCreationListenerEndsWithItsPage) {
    // A bare QObject is enough for the page, as the listener only needs an owner whose end it can
    // follow.
    auto page = std::make_unique<QObject>();
    QList<QJsonObject> seen;
    contacts::startGroupCreationListener(page.get(), *sync,
                                         [&](const QJsonObject& frame) { seen.append(frame); });
    const QJsonObject created{{"type", "create_group_success"},
                              {"data", QJsonObject{{"conversationId", "g1"}}}};
    // The frame of another type comes first. Had it been passed on, `seen` would hold two entries
    // at the check below.
    Q_EMIT sync->groupEvents(QJsonObject{{"type", "group_updated"}});
    Q_EMIT sync->groupEvents(created);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first(), created);
    // The same frame is sent once more after the owner is gone, and the count has to stay at 1.
    page.reset();
    Q_EMIT sync->groupEvents(created);
    EXPECT_EQ(seen.size(), 1);
}

}  // namespace
}  // namespace zelvora::test
