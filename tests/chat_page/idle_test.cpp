// A chat page at rest wakes the UI thread no more than the rest of the app:
// no animation or timer runs while nothing on it changes.
#include <QElapsedTimer>
#include <QMap>

#include "page_fixture.h"

namespace zelvora::test {
namespace {

// Counts the timer and paint events the UI thread delivers, by receiver class.
class TimerCounter : public QObject {
public:
    TimerCounter() { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // One-off timers (what earlier work left queued) are no idle cost.
        if (QByteArray(watched->metaObject()->className()) == "QSingleShotTimer") return false;
        if (event->type() == QEvent::Timer || event->type() == QEvent::Paint ||
            event->type() == QEvent::UpdateRequest)
            ++byClass[QByteArray(watched->metaObject()->className()) +
                      (event->type() == QEvent::Timer ? " timer" : " paint")];
        return false;
    }
    int total() const {
        int n = 0;
        for (int c : byClass) n += c;
        return n;
    }
    QString describe() const {
        QStringList parts;
        for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
            parts << QStringLiteral("%1: %2").arg(QLatin1String(it.key())).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }
    QMap<QByteArray, int> byClass;
};

class IdleTest : public PageFixture {};

TEST_F(IdleTest, AShownChatPageAtRestRunsNoAnimation) {
    connectQuietly();
    storeMessages(direct, 1, 30);
    // A long chat, and one too short to scroll (its list asked for older
    // messages itself, and the server had none).
    const QString group = server->addGroup(QStringLiteral("小组"), alice, {bob});
    serverMessages(group, 2, bob);
    for (const QVariantMap& chat : {directMap(), groupMap(group)}) {
        openPage(chat, std::nullopt, false, QSize(900, 700));
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        for (const bool inInput : {true, false}) {
            if (inInput)
                input().setFocus();
            else
                page->listView()->setFocus();
            // Whatever the opening started has ended within two seconds.
            pump(2000);
            TimerCounter counter;
            QElapsedTimer clock;
            clock.start();
            pump(1000);
            const double seconds = std::max(1.0, clock.elapsed() / 1000.0);
            // A caret blinks about twice a second (a timer and a paint each
            // time); an animation would tick ~60 times.
            EXPECT_LE(counter.total() / seconds, 10.0)
                << chat.value("id").toString().toStdString() << (inInput ? " input: " : " list: ")
                << counter.describe().toStdString();
        }
    }
}

}  // namespace
}  // namespace zelvora::test
