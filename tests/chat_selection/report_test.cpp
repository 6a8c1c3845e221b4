// Reporting: the request against the devserver (its body, what counts as
// success, the failure texts) and the sheet (reason required, busy while
// sending, kept on failure, thanks on success, silent once closed).
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>

#include "chat/selection/report_api.h"
#include "chat/selection/report_dialog.h"
#include "net/api_client.h"
#include "selection_fixture.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Drives the report code through the real client to the devserver and reads the outcome from three
// places: the server's recorded requests, the dialog in the top modal layer, and the toast.
class Report : public SelectionFixture {
protected:
    static constexpr const char* kPath = "/appserver/api/report";

    // Keeps only requests to the report path, since the fixture's other traffic is recorded as
    // well. Requests answered with a failure are included, so a failed try and its repeat count as
    // two.
    QList<RecordedRequest> reportRequests() const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == QLatin1String(kPath)) out.append(r);
        return out;
    }
    // Opens the sheet over the window and returns its dialog.
    ReportDialog* openSheet(const QString& targetId = QStringLiteral("user-9"),
                            const QString& type = QStringLiteral("USER")) {
        // The task is stored and not awaited here: it ends only after the sheet is closed, and the
        // test has yet to click in it.
        sheetTask.emplace(showReportDialog(window.get(), targetId, type, *api));
        EXPECT_TRUE(waitUntil([] { return dialog() != nullptr; }));
        return dialog();
    }
    // Null when no layer is open and also when the top layer holds something else, so it turns
    // null once the thanks dialog has taken the sheet's place.
    static ReportDialog* dialog() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ReportDialog*>(layer->content()) : nullptr;
    }
    static ReportThanksDialog* thanks() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ReportThanksDialog*>(layer->content()) : nullptr;
    }
    // Empty until openSheet() has run. Awaiting moves the task out, so a test can do it once for
    // each sheet.
    std::optional<QCoro::Task<void>> sheetTask;
};

TEST_F(Report, TheRequestBodyAndWhatCountsAsSuccess) {
    ReportApi reports(*api);
    // The note is sent without its surrounding blanks and line break: "  多次发广告 \n" goes out as
    // "多次发广告".
    ApiResult ok =
        await(reports.postReport(QStringLiteral("垃圾信息"), QStringLiteral("  多次发广告 \n"),
                                 QStringLiteral("u-1"), QStringLiteral("MESSAGE")));
    EXPECT_TRUE(ok.success);
    const QList<RecordedRequest> sent = reportRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].userId, alice);
    // Comparing whole objects ignores the order of the keys but catches an extra or missing one.
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].body).object(),
              (QJsonObject{{"targetId", "u-1"},
                           {"targetType", "MESSAGE"},
                           {"category", "垃圾信息"},
                           {"description", "多次发广告"}}));

    struct Case {
        int status;
        QByteArray body;
        const char* message;  // expected message; nullptr: begins with "未知错误: "
    };
    // Only a boolean true counts as success; the number 1 and the string "true" are failures. A
    // readable body gives its own message, empty if it has none, whatever the status. An
    // unreadable body gives the unknown-error text with status 200 and a text with the status for
    // 502.
    const Case cases[] = {
        {200, R"({"success":false})", ""},
        {200, R"({"success":false,"message":"重复举报"})", "重复举报"},
        {200, R"({"success":1,"message":"m"})", "m"},
        {200, R"({"success":"true"})", ""},
        {200, "not json", nullptr},
        {200, "[true]", nullptr},
        {500, R"({"success":false,"message":"服务器忙"})", "服务器忙"},
        {502, "<html>", "服务器错误 502"},
    };
    for (const Case& c : cases) {
        // One failing answer is set up for each case, so a client that repeated a 500 or 502 would
        // get a normal answer the second time and the case would fail.
        server->failNextRequests(1, c.status, QString::fromLatin1(kPath), c.body);
        const ApiResult r = await(reports.postReport("其他", "", "u-1", "USER"));
        EXPECT_FALSE(r.success) << c.body.constData();
        if (c.message)
            EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.body.constData();
        else
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("未知错误: ")))
                << r.message.toStdString();
    }
    // No answer at all: the client's network text, never a throw.
    server->dropNextRequests(3, QString::fromLatin1(kPath));  // the client retries twice
    const ApiResult down = await(reports.postReport("其他", "", "u-1", "USER"));
    EXPECT_FALSE(down.success);
    EXPECT_FALSE(down.message.isEmpty());
}

TEST_F(Report, NoReasonNoRequestAndANoteStopsAtTwoHundredCharacters) {
    window->resize(900, 400);  // lower than the sheet's content
    ReportDialog* d = openSheet();
    // The sheet may take only a share of the window's height, so at 400 pixels its content has to
    // scroll; the lower bound on the next line catches a sheet that collapses instead.
    EXPECT_LE(d->height(), qRound(400 * ReportDialog::kMaxHeightShare));
    EXPECT_GT(d->height(), 200);
    QStringList rows;
    for (QAbstractButton* b : d->reasonRows()) rows.append(b->accessibleName());
    EXPECT_EQ(rows, ReportDialog::reasons());
    EXPECT_EQ(d->noteField()->placeholderText(), QStringLiteral("补充说明（选填）"));
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    EXPECT_EQ(toastText(), QStringLiteral("请选择举报原因"));
    EXPECT_EQ(toastKind(), ui::AppToastType::error);
    // Time for a request that should not have been sent to reach the server.
    pump(50);
    EXPECT_TRUE(reportRequests().isEmpty());
    EXPECT_EQ(dialog(), d);

    // 150 plus 60 makes 210 characters, ten over the limit. An emoji takes two QChars, so the text
    // is 270 units long, and a limit counted in units would cut at 200 and keep only 25 emoji.
    d->noteField()->setPlainText(QString(150, QChar(u'长')) + QStringLiteral("😀").repeated(60));
    const QString note = d->noteField()->toPlainText();
    EXPECT_EQ(note.size(), 150 + 2 * 50);  // 200 characters, no emoji cut in half
    // At the limit, further typing must leave the existing note as it is and not push anything
    // out.
    d->noteField()->insertPlainText(QStringLiteral("再多"));
    EXPECT_EQ(d->noteField()->toPlainText(), note);

    // A chosen reason stays chosen, also when tapped again.
    QTest::mouseClick(d->reasonRows().at(2), Qt::LeftButton);
    QTest::mouseClick(d->reasonRows().at(2), Qt::LeftButton);
    EXPECT_EQ(d->selectedReason(), QStringLiteral("诈骗/欺诈"));
    EXPECT_TRUE(d->reasonRows().at(2)->isChecked());
    EXPECT_FALSE(d->reasonRows().at(0)->isChecked());
}

TEST_F(Report, AFailureKeepsTheSheetWithItsReasonAndNote) {
    ReportDialog* d = openSheet();
    QTest::mouseClick(d->reasonRows().at(3), Qt::LeftButton);
    d->noteField()->setPlainText(QStringLiteral("半夜发广告"));
    // Success is false and there is no message, so the API hands back an empty text and the sheet
    // has to show its own.
    server->failNextRequests(1, 200, QString::fromLatin1(kPath), R"({"success":false})");
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    // Checked before any events are handled, so the sheet must be busy as soon as the click
    // returns. The disabled button is what stops a second click from sending the report twice.
    EXPECT_TRUE(d->submitting());
    EXPECT_TRUE(d->submitButton()->busy());
    EXPECT_FALSE(d->submitButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !d->submitting(); }));
    EXPECT_EQ(toastText(), QStringLiteral("提交失败，请稍后重试"));
    EXPECT_EQ(toastKind(), ui::AppToastType::error);
    ASSERT_EQ(dialog(), d);
    EXPECT_EQ(d->selectedReason(), QStringLiteral("垃圾信息"));
    EXPECT_EQ(d->noteField()->toPlainText(), QStringLiteral("半夜发广告"));
    EXPECT_TRUE(d->submitButton()->isEnabled());

    // Sent again as it stands: thanks, and the sheet is gone.
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return thanks() != nullptr; }));
    EXPECT_EQ(dialog(), nullptr);
    const QList<RecordedRequest> sent = reportRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(sent[1].body).object(),
              (QJsonObject{{"targetId", "user-9"},
                           {"targetType", "USER"},
                           {"category", "垃圾信息"},
                           {"description", "半夜发广告"}}));
    ReportThanksDialog* t = thanks();
    EXPECT_EQ(t->findChild<QLabel*>("title")->text(), QStringLiteral("举报已提交"));
    EXPECT_EQ(t->findChild<QLabel*>("message")->text(),
              QStringLiteral(
                  "感谢您的反馈，我们将在3个工作日内处理，结果将通过「Zelvora团队」消息通知您。"));
    EXPECT_EQ(t->okButton()->text(), QStringLiteral("知道了"));
    QTest::mouseClick(t->okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    // Finishes only if the sheet's task really ends once the last layer is closed; otherwise the
    // test hangs here.
    await(std::move(*sheetTask));
}

TEST_F(Report, TheThanksDialogTakesTheKeyboard) {
    ReportDialog* d = openSheet();
    QTest::mouseClick(d->reasonRows().at(0), Qt::LeftButton);
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return thanks() != nullptr; }));
    QAbstractButton* ok = thanks()->okButton();
    // Asks the window for its focus widget and not the button for hasFocus(), which is false
    // whenever the test window is not the active one.
    EXPECT_EQ(ok->window()->focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    await(std::move(*sheetTask));
}

TEST_F(Report, ClosedWhileSendingShowsNothingAfterwards) {
    ReportDialog* d = openSheet(QStringLiteral("m-1"), QStringLiteral("MESSAGE"));
    QTest::mouseClick(d->reasonRows().at(5), Qt::LeftButton);
    QTest::mouseClick(d->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(d->submitting());
    ui::ModalLayer::top()->close();  // the barrier, before the answer is in
    // The task has to end with the closing and not wait for the answer still on its way.
    await(std::move(*sheetTask));
    // Closing does not take the request back: the server still gets it and answers 200. Waiting
    // for that makes sure there is an answer that could wrongly bring up the thanks dialog.
    ASSERT_TRUE(waitUntil([&] {
        const QList<RecordedRequest> sent = reportRequests();
        return sent.size() == 1 && sent[0].status == 200;
    }));
    // Time for the answer to travel back to the client before checking that neither a dialog nor a
    // toast appeared.
    pump(100);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    EXPECT_EQ(toastText(), QString());
}

}  // namespace
