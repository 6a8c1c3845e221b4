/*
 * Hand-written bytes go over a plain TCP socket to the fixture's dev server, and the raw reply is
 * judged mainly by its status line. One helper opens a fresh connection for each exchange. A
 * single test uses it in turn for a chunked upload, two pipelined requests and a table of
 * malformed or oversized ones, then ends with an ordinary request to show the server outlived
 * them.
 */
#include <QTcpSocket>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Raw HTTP over a socket, for framings the network stack never produces.
class RawHttpTest : public DevServerTest {
protected:
    // Writes `request` and returns everything read until the server closes or
    // `answers` status lines arrived.
    QByteArray exchange(const QByteArray& request, int answers = 1) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket.waitForConnected(3000));
        socket.write(request);
        QByteArray received;
        // An answer counts as finished once enough status lines are in and the last byte is a
        // closing brace, so a JSON reply returns without waiting for the server to close. A body
        // with another ending is done only when the socket disconnects.
        waitUntil([&] {
            received += socket.readAll();
            return (received.count("HTTP/1.1 ") >= answers && received.endsWith("}")) ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        received += socket.readAll();
        return received;
    }
};

TEST_F(RawHttpTest, ChunkedBodiesPipeliningAndMalformedRequests) {
    const Account a = makeUser("amy");
    const QByteArray auth = "Authorization: Bearer " + a.token.toLatin1() + "\r\n";

    // A chunked JSON body (with a chunk extension) is read whole.
    QByteArray chunked = "POST /appserver/api/upload/direct/presign HTTP/1.1\r\nHost: x\r\n" +
                         auth + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray pieces[] = {R"({"extension":"pn)", R"(g","category":"images","con)",
                                 R"(tentType":"image/png"}   )"};
    // The pieces split inside "png" and "contentType", so the JSON parses only after the chunks
    // are joined. Sizes go out in hex: 16, 27 and 25 bytes become 10, 1b and 19.
    for (const QByteArray& piece : pieces)
        chunked += QByteArray::number(piece.size(), 16) + ";ext=1\r\n" + piece + "\r\n";
    chunked += "0\r\n\r\n";
    const QByteArray answer = exchange(chunked);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.contains("putUrl"));

    // Two requests written at once get two answers, in order.
    const QByteArray get = "GET /appserver/api/friend/list HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
    // Asking for 2 answers keeps the wait from ending on the first one's closing brace. The
    // unknown path makes the statuses differ, which is what shows the order.
    const QByteArray both =
        exchange(get + "GET /appserver/api/nope HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n", 2);
    const qsizetype second = both.indexOf("HTTP/1.1 ", 1);
    ASSERT_GT(second, 0) << both.toStdString();
    EXPECT_TRUE(both.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(both.mid(second).startsWith("HTTP/1.1 404"));

    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    // Neither oversized request sends a single body byte, so its 413 has to come from
    // Content-Length alone.
    const Case cases[] = {
        {"garbage line", "HELLO\r\n\r\n", "HTTP/1.1 400"},
        {"bad length", "POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400"},
        {"body over the limit",
         "PUT /objects/a?signature=1 HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
         "HTTP/1.1 413"},
        {"JSON body over its limit",
         "POST /appserver/api/auth/login HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n",
         "HTTP/1.1 413"},
        {"bad chunk size", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        const QByteArray r = exchange(c.request);
        EXPECT_TRUE(r.startsWith(c.status)) << c.name << ": " << r.left(100).toStdString();
    }
    // The server is still there for everyone else.
    EXPECT_EQ(http.get(QUrl(server.cdnUrl())).status, 200);
}

}  // namespace
}  // namespace zelvora::test
