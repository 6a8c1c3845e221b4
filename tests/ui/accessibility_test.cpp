// The kit's controls as a screen reader and a keyboard user meet them, and
// the shared accessibility check on trees with and without faults.
#include "ui/accessibility.h"

#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/accessibility_check.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::ui;
using zelvora::test::checkAccessibility;

namespace {

// One event, copied out while the observer runs, so a test can look at it later. `changed` stays
// all clear unless `type` is StateChanged.
struct Heard {
    QObject* object;
    QAccessible::Event type;
    QAccessible::State changed;
};

// Records what the kit tells assistive technology.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAccessibilityEventObserver([this](const QAccessibleEvent& e) {
            QAccessible::State changed;
            // Only a StateChanged event is a QAccessibleStateChangeEvent, so the type has to be
            // checked before the downcast.
            if (e.type() == QAccessible::StateChanged)
                changed = static_cast<const QAccessibleStateChangeEvent&>(e).changedStates();
            heard.append({e.object(), e.type(), changed});
        });
    }
    // The observer captures `this`. It has to be removed before the fixture dies, or a later event
    // would append to a destroyed list.
    void TearDown() override { setAccessibilityEventObserver(nullptr); }
    // A failed ASSERT in here returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void showActive(QWidget& w) {
        w.resize(400, 300);
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    QList<Heard> heard;
};

// Qt keeps the interface in its own cache, so callers must not delete it.
QAccessibleInterface* iface(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// A custom control that claims to be a check box but keeps no state.
class BareTick : public QWidget, public AccessibleControl {
public:
    explicit BareTick(QWidget* parent) : QWidget(parent) {
        installAccessibleControls();
        // Reachable by Tab and named, so the missing check state is the one fault left for the
        // check to report.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("同意"));
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
};

}  // namespace

// A press is only a request: it carries the opposite of the present state, and the state moves
// when the owner calls setTicked. Unticked, Space asks for true; once ticked, the toggle action
// asks for false.
TEST_F(AccessibilityTest, TickIsACheckBoxThatKeepsTheStateItIsGiven) {
    QWidget window;
    auto* tick = new TickBox(&window);
    tick->setAccessibleName(QStringLiteral("已阅读并同意用户协议和隐私政策"));
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    QSignalSpy asked(tick, &TickBox::toggleRequested);

    QAccessibleInterface* a = iface(tick);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);
    EXPECT_TRUE(a->state().focusable);

    // Space asks; the owner decides, and the reader hears the change.
    tick->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tick, Qt::Key_Space);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0][0].toBool());
    EXPECT_FALSE(a->state().checked);
    tick->setTicked(true);
    EXPECT_TRUE(a->state().checked);
    // `heard` is not emptied after SetUp, so a size of one also proves that showing, focusing and
    // the key press announced nothing.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].object, tick);
    EXPECT_EQ(heard[0].type, QAccessible::StateChanged);
    // This flag says that the checked state flipped, not what it is now. The new value is read
    // from `a->state()` above.
    EXPECT_TRUE(heard[0].changed.checked);
    tick->setTicked(true);  // no change, nothing said
    EXPECT_EQ(heard.size(), 1);

    // A reader's toggle action is a press too.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The spy still holds the request made by Space, so the new one is at index 1.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked[1][0].toBool());
}

TEST_F(AccessibilityTest, BusyButtonSaysSoAndKeysPressTheControls) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* pill = new PillButton(QStringLiteral("登录"));
    auto* link = new LinkButton(
        {{QStringLiteral("已有账号？"), Qt::gray}, {QStringLiteral("登录"), Qt::blue}});
    auto* icon = new IconButton(QStringLiteral("显示密码"));
    icon->setIconSize(QSize(20, 20));
    // The casts give the braced list a single element type; with three different pointer types it
    // could not be deduced.
    for (QWidget* w :
         {static_cast<QWidget*>(pill), static_cast<QWidget*>(link), static_cast<QWidget*>(icon)})
        column->addWidget(w);
    ASSERT_NO_FATAL_FAILURE(showActive(window));

    EXPECT_EQ(iface(pill)->role(), QAccessible::Button);
    EXPECT_EQ(iface(pill)->text(QAccessible::Name), QStringLiteral("登录"));
    EXPECT_EQ(iface(link)->role(), QAccessible::Link);
    // The link's name is its two differently coloured segments joined in order.
    EXPECT_EQ(iface(link)->text(QAccessible::Name), QStringLiteral("已有账号？登录"));
    EXPECT_EQ(iface(icon)->text(QAccessible::Name), QStringLiteral("显示密码"));

    EXPECT_FALSE(iface(pill)->state().busy);
    pill->setLoading(true);
    EXPECT_TRUE(iface(pill)->state().busy);
    // Counted before loading is switched off again, so the one event can only come from switching
    // it on.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].object, pill);
    EXPECT_TRUE(heard[0].changed.busy);
    pill->setLoading(false);
    EXPECT_FALSE(iface(pill)->state().busy);

    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(pill), static_cast<QAbstractButton*>(link),
          static_cast<QAbstractButton*>(icon)}) {
        // A new spy for each button starts from zero, so Return and Space must give exactly two
        // clicks on that button.
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Return);
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_EQ(clicked.size(), 2) << b->metaObject()->className();
    }
}

// Four of the five controls carry one fault each, and `fine` carries none. Each fault must land in
// its own list of the report, and mending all four must empty it.
TEST_F(AccessibilityTest, CheckFindsWhatAReaderOrKeyboardCannotUse) {
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* nameless = new QToolButton;  // no text, no name
    auto* clickable = new QLabel(QStringLiteral("点我"));
    clickable->setCursor(Qt::PointingHandCursor);  // answers the mouse only
    auto* stateless = new BareTick(content);
    auto* clickOnly = new QLineEdit;
    clickOnly->setAccessibleName(QStringLiteral("备注"));
    // ClickFocus accepts focus from the mouse but not from Tab, so this field is named yet out of
    // a keyboard user's reach.
    clickOnly->setFocusPolicy(Qt::ClickFocus);
    auto* fine = new QLineEdit;
    fine->setAccessibleName(QStringLiteral("用户名"));
    for (QWidget* w : {static_cast<QWidget*>(nameless), static_cast<QWidget*>(clickable),
                       static_cast<QWidget*>(stateless), static_cast<QWidget*>(clickOnly),
                       static_cast<QWidget*>(fine)})
        column->addWidget(w);
    // The content already has its layout here. A scroll area needs that order, since a layout
    // added after setWidget would leave the content without a size.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    ASSERT_NO_FATAL_FAILURE(showActive(window));

    const auto report = checkAccessibility(&window);
    EXPECT_EQ(report.unnamed, QStringList{QStringLiteral("QToolButton \"\"")});
    // BareTick declares no Q_OBJECT, so its meta-object still gives the class name QWidget.
    EXPECT_EQ(report.stateless, QStringList{QStringLiteral("QWidget \"同意\"")})
        << report.describe().toStdString();
    // Asserted rather than expected, because the next lines index both entries. They come in the
    // order the widgets were added.
    ASSERT_EQ(report.unreachable.size(), 2) << report.describe().toStdString();
    EXPECT_TRUE(report.unreachable[0].startsWith(QStringLiteral("QLabel \"点我\"")));
    EXPECT_TRUE(report.unreachable[1].startsWith(QStringLiteral("QLineEdit \"备注\"")));
    EXPECT_TRUE(report.tabOrder.contains(fine));

    // Mended, the same tree is clean.
    nameless->setAccessibleName(QStringLiteral("更多"));
    clickable->unsetCursor();
    // BareTick has no state to set, so it is taken out of view instead; a hidden control must not
    // be reported.
    stateless->hide();
    clickOnly->setFocusPolicy(Qt::StrongFocus);
    const auto mended = checkAccessibility(&window);
    EXPECT_TRUE(mended.clean()) << mended.describe().toStdString();
    // The scroll area comes first because it takes Tab focus by default. The label and the hidden
    // tick are no tab stops.
    EXPECT_EQ(mended.tabOrder, (QList<QPointer<QWidget>>{scroll, nameless, clickOnly, fine}));
}

// The text is set after the label is made decorative, so a later setText must not bring the name
// back.
TEST_F(AccessibilityTest, DecorationsAreKeptFromReaders) {
    QWidget window;
    auto* decoration = new ElidedLabel(&window);
    setDecorative(decoration);
    decoration->setText(QStringLiteral("装饰"));
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    QAccessibleInterface* a = iface(decoration);
    // The widget itself is on screen; only its accessible state says invisible.
    EXPECT_TRUE(a->state().invisible);
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(decoration->focusPolicy(), Qt::NoFocus);
}
