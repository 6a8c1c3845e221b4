/*
 * Shows the current node, the automatic choice and the nodes by region with their latencies, and
 * carries out the user's switch. The constructor starts loadNodeList(), which waits for the node
 * config, fills the column and then starts testLatencies(). The rows hold no state of their own:
 * rebuild() makes them afresh from nodes_, latencies_, loading_ and testing_, so a change to one
 * of these shows up after the next rebuild(). The coroutines can outlast the page, so each keeps a
 * QPointer to it and checks that after a wait before touching a member.
 */
#include "settings/node_selection_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "net/node_service.h"
#include "settings/busy_spinner.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {

const QColor kNodeGrey(0x8E8E93);
const QColor kNodeGreen(0x34C759);
const QColor kNodeOrange(0xFF9500);
const QColor kNodeRed(0xFF3B30);
const QColor kNodeBlue(0x007AFF);

// A tile of the node list: one button when tappable, else a plain row.
class NodeTile : public PressableButton {
public:
    NodeTile(const QString& title, QWidget* parent) : PressableButton(title, parent) {
        setObjectName(QStringLiteral("NodeTile"));
        // Half of the scaled height plus a fixed 24: if scaledHeight(96) gives 96, the minimum is
        // 96 / 2 + 24 = 72.
        setMinimumHeight(int(scaledHeight(96) / 2 + 24));
    }
    // The size comes from the labels that tile() lays out inside the button, not from the button's
    // own text; 200 by 48 applies only until a layout is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 48); }

protected:
    // The child labels draw the whole row. The title handed to the base class must not be painted
    // a second time beneath them.
    void paintEvent(QPaintEvent*) override {}
};

QLabel* nodeLabel(const QString& text, const QFont& font, const QColor& colour,
                  const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // node names come from the node file
    label->setFont(font);
    // Lets a click on the text fall through to the tile below, so the whole row reacts as one
    // button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QLabel* checkMark() {
    auto* check = nodeLabel(QStringLiteral("✓"), bodyTextStyleLarge().withWeight(600).font(),
                            kNodeBlue, QStringLiteral("NodeCheck"));
    check->setAccessibleName(QStringLiteral("已选择"));
    return check;
}

// The switch sheet: title, message, "确认切换" and the default "取消".
class NodeSwitchSheet : public QWidget {
public:
    // Closes its modal layer with true or false, which askToSwitch() reads as the answer. The
    // layer is looked up at click time because the sheet is built before it is put into one.
    explicit NodeSwitchSheet(const QString& name) {
        setObjectName(QStringLiteral("NodeSwitchSheet"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, paletteOf(this).card());
        setPalette(pal);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s16()),
                                int(AppSpacing::s16()), int(AppSpacing::s16()));
        box->setSpacing(int(AppSpacing::s8()));
        auto* title = nodeLabel(QStringLiteral("切换到 ") + name, textStyle30Medium().font(),
                                paletteOf(this).textPrimary(), QStringLiteral("NodeSwitchTitle"));
        title->setAlignment(Qt::AlignCenter);
        box->addWidget(title);
        auto* message =
            nodeLabel(QStringLiteral("手动选择仅当次生效，重启后将恢复自动模式"),
                      textStyle26().font(), kNodeGrey, QStringLiteral("NodeSwitchMessage"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        box->addWidget(message);
        confirm_ = new QPushButton(QStringLiteral("确认切换"));
        confirm_->setObjectName(QStringLiteral("NodeSwitchConfirm"));
        cancel_ = new QPushButton(QStringLiteral("取消"));
        cancel_->setObjectName(QStringLiteral("NodeSwitchCancel"));
        // Together with the focus set below, this makes Enter answer "取消", so a stray key press
        // does not switch the node.
        cancel_->setDefault(true);
        for (QPushButton* b : {confirm_, cancel_}) {
            b->setFont(bodyTextStyleLarge().font());
            b->setMinimumHeight(int(scaledHeight(88) / 2 + 16));
            b->setCursor(Qt::PointingHandCursor);
            box->addWidget(b);
        }
        cancel_->setFont(bodyTextStyleLarge().withWeight(600).font());
        connect(confirm_, &QPushButton::clicked, this, [this] {
            if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close(true);
        });
        connect(cancel_, &QPushButton::clicked, this, [this] {
            if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close(false);
        });
        // The sheet has no parent or window while its constructor runs, so the focus request waits
        // for the event loop.
        QMetaObject::invokeMethod(
            cancel_,
            [c = QPointer<QPushButton>(cancel_)] {
                if (c) c->setFocus();
            },
            Qt::QueuedConnection);
    }

private:
    QPushButton* confirm_;
    QPushButton* cancel_;
};

}  // namespace

// No value means not measured, a negative value means failed. The limits belong to the slower
// band: 199 is green, 200 and 499 are orange, 500 is red. A value already measured wins over
// `testing`, so old figures stay on view during a new pass.
NodeLatencyText nodeLatencyText(std::optional<int> latency, bool testing) {
    if (!latency)
        return testing ? NodeLatencyText{QStringLiteral("测速中..."), kNodeGrey}
                       : NodeLatencyText{QString(), kNodeGrey};
    if (*latency < 0) return {QStringLiteral("超时"), kNodeGrey};
    const QString text = QString::number(*latency) + QStringLiteral("ms");
    if (*latency < 200) return {text, kNodeGreen};
    if (*latency < 500) return {text, kNodeOrange};
    return {text, kNodeRed};
}

NodeSelectionPage::NodeSelectionPage(NodeService& nodes, QWidget* parent)
    : SettingsPageFrame(QStringLiteral("节点选择"), parent), nodes_(nodes) {
    setObjectName(QStringLiteral("NodeSelectionPage"));
    setLoading(true);
    // The task starts at once and runs to its first wait inside this constructor. Dropping the
    // returned task does not stop it.
    loadNodeList();
}

QCoro::Task<void> NodeSelectionPage::loadNodeList() {
    QPointer<NodeSelectionPage> self(this);
    // While this is set rebuild() returns at once, so the column is not filled from a config that
    // is still loading.
    loading_ = true;
    latencies_.clear();
    setLoading(true);
    co_await nodes_.loadNodeConfig();
    if (!self) co_return;
    // Must be cleared before rebuild(), which would otherwise do nothing. The column is filled
    // before the busy indicator goes away, so no empty list flashes up.
    loading_ = false;
    rebuild();
    setLoading(false);
    // Not awaited: the list is already usable while the latencies are being measured.
    testLatencies();
}

// Runs one measuring pass, with a rebuild() before it for the spinner and the "测速中..." texts and
// one after it for the results.
QCoro::Task<void> NodeSelectionPage::testLatencies() {
    QPointer<NodeSelectionPage> self(this);
    testing_ = true;
    rebuild();
    // The result waits in a local because the page may be gone when the measurement returns; the
    // member is written only after the check of `self`.
    QMap<QString, int> map;
    map = co_await nodes_.measureNodeLatencies();
    if (!self) co_return;
    // Replaces the whole map, so a node left out of the new result loses its old figure.
    latencies_ = map;
    testing_ = false;
    rebuild();
}

// testing_ stays true from before the reset until testLatencies() clears it. In that time the
// spinner stands in for the retest button and a tap on the automatic tile only rebuilds, so
// neither starts a second pass.
QCoro::Task<void> NodeSelectionPage::retestNodes() {
    QPointer<NodeSelectionPage> self(this);
    testing_ = true;
    // The automatic mode is back before the first wait of the reset, so the
    // page says "自动选择" while the reset and the new pass run.
    QCoro::Task<void> reset = nodes_.resetToAutomatic();
    rebuild();
    co_await reset;
    if (!self) co_return;
    co_await testLatencies();
}

// Builds a row without a parent, which the caller hands to settingsCard(). A row that is not
// tappable is still a button, only out of the focus order. An empty subtitle adds no label, so an
// unmeasured node outside a pass has a single line.
QWidget* NodeSelectionPage::tile(const QString& title, const QString& subtitle,
                                 const QColor& subtitleColour, QWidget* trailing, bool tappable) {
    auto* row = new NodeTile(title, nullptr);
    if (!tappable) row->setFocusPolicy(Qt::NoFocus);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s10()), int(AppSpacing::s16()),
                            int(AppSpacing::s10()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(nodeLabel(title, bodyTextStyleLarge().font(), paletteOf(this).textPrimary(),
                               QStringLiteral("NodeTileTitle")));
    if (!subtitle.isEmpty())
        texts->addWidget(nodeLabel(subtitle, textStyle24().font(), subtitleColour,
                                   QStringLiteral("NodeTileSubtitle")));
    box->addLayout(texts, 1);
    if (trailing) box->addWidget(trailing, 0, Qt::AlignVCenter);
    row->setAccessibleDescription(subtitle);
    return row;
}

// Throws all rows away and builds them again. clearLayout() defers the deletion of the widgets, so
// the click handler of a row or of the retest button may end up here while that button is still
// sending its signal.
void NodeSelectionPage::rebuild() {
    if (loading_) return;
    QVBoxLayout* list = columnLayout();
    clearLayout(list);
    const std::optional<ServerNode> current = nodes_.currentNode();
    const bool manual = nodes_.isManualSelection();

    // The node in use.
    list->addWidget(sectionCaption(QStringLiteral("当前节点")));
    QWidget* trailing = nullptr;
    if (testing_) {
        trailing = new BusySpinner(18, 2, kNodeGrey);
        trailing->setObjectName(QStringLiteral("NodeTesting"));
    } else {
        auto* retest = new QPushButton(QStringLiteral("重新测速"));
        retest->setObjectName(QStringLiteral("NodeRetest"));
        retest->setFlat(true);
        retest->setCursor(Qt::PointingHandCursor);
        retest->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;border:none;}").arg(kNodeBlue.name()));
        connect(retest, &QPushButton::clicked, this, [this] { retestNodes(); });
        trailing = retest;
    }
    auto* currentTile =
        tile(current ? current->name : QStringLiteral("未选择"),
             manual ? QStringLiteral("手动选择（仅当次生效）") : QStringLiteral("自动选择"),
             kNodeGrey, trailing, false);
    currentTile->setObjectName(QStringLiteral("CurrentNodeTile"));
    list->addWidget(settingsCard({currentTile}));
    list->addSpacing(int(AppSpacing::s16()));

    // The automatic choice.
    auto* automatic =
        tile(QStringLiteral("自动选择（推荐）"), QStringLiteral("根据地区自动选择最快节点"),
             kNodeGrey, manual ? nullptr : checkMark(), manual);
    automatic->setObjectName(QStringLiteral("AutomaticNodeTile"));
    // The cast holds because tile() always creates a NodeTile, which is a button.
    static_cast<QAbstractButton*>(automatic)->setCheckable(true);
    static_cast<QAbstractButton*>(automatic)->setChecked(!manual);
    connect(static_cast<QAbstractButton*>(automatic), &QAbstractButton::clicked, this,
            [this](bool) {
                if (nodes_.isManualSelection() && !testing_)
                    retestNodes();
                else
                    rebuild();  // the tick stays where it is
            });
    list->addWidget(settingsCard({automatic}));

    // A node listed in both regions is still one node: only its first row is marked.
    bool marked = false;
    // The region decides only the order of the two groups and which caption says "优先"; both lists
    // are shown either way.
    const bool chinaFirst = RegionConfig::instance().isChinaRegion();
    const QList<ServerNode> first = chinaFirst ? nodes_.chinaNodes() : nodes_.internationalNodes();
    const QList<ServerNode> second = chinaFirst ? nodes_.internationalNodes() : nodes_.chinaNodes();
    const auto addGroup = [&](const QString& header, const QList<ServerNode>& group) {
        if (group.isEmpty()) return;
        list->addWidget(sectionCaption(header));
        QList<QWidget*> rows;
        for (qsizetype i = 0; i < group.size(); ++i) {
            // A copy, because the click handler below keeps the node after these lists are gone.
            const ServerNode node = group[i];
            if (i > 0) rows.append(rowHairline(32));
            // A missing entry has to stay apart from a measured one: value() alone would return 0
            // for it, and the row would show a green "0ms".
            const std::optional<int> latency = latencies_.contains(node.id)
                                                   ? std::optional<int>(latencies_.value(node.id))
                                                   : std::nullopt;
            const NodeLatencyText text = nodeLatencyText(latency, testing_);
            // With the current node in both lists, its row in the first group sets `marked`, and
            // the row in the second group then fails the `!marked` test.
            const bool chosen = !marked && current && current->id == node.id;
            marked = marked || chosen;
            auto* row =
                tile(node.name, text.text, text.colour, chosen ? checkMark() : nullptr, true);
            row->setObjectName(QStringLiteral("NodeRow"));
            auto* button = static_cast<QAbstractButton*>(row);
            button->setCheckable(true);
            button->setChecked(chosen);
            connect(button, &QAbstractButton::clicked, this, [this, node, button](bool) {
                // Qt toggles a checkable button before it emits clicked. An unmarked row arrives
                // here checked and is set back to unchecked; the marked row goes from checked to
                // unchecked and back. The mark moves only in the rebuild() after a confirmed
                // switch.
                button->setChecked(!button->isChecked());  // the tap does not move the mark
                askToSwitch(node);
            });
            rows.append(row);
        }
        list->addWidget(settingsCard(rows));
    };
    list->addSpacing(int(AppSpacing::s8()));
    addGroup(chinaFirst ? QStringLiteral("中国节点（优先）") : QStringLiteral("国际节点（优先）"),
             first);
    addGroup(chinaFirst ? QStringLiteral("国际节点") : QStringLiteral("中国节点"), second);
    if (first.isEmpty() && second.isEmpty()) {
        list->addSpacing(int(scaledHeight(80)));
        auto* none = nodeLabel(QStringLiteral("暂无可用节点"), bodyTextStyleLarge().font(),
                               kNodeGrey, QStringLiteral("NoNodes"));
        list->addWidget(none, 0, Qt::AlignHCenter);
        list->addSpacing(int(scaledHeight(80)));
    }
    list->addSpacing(int(scaledHeight(48)));
    list->addStretch(1);
}

void NodeSelectionPage::askToSwitch(const ServerNode& node) {
    // The page and the node are passed as parameters, not captured: parameters are kept in the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before the sheet is answered.
    [](QPointer<NodeSelectionPage> self, ServerNode node) -> QCoro::Task<void> {
        QVariant answer;
        answer = co_await ui::showModalBottomSheet(self.data(), new NodeSwitchSheet(node.name));
        // An answer without a value reads as false, so it counts as "取消".
        if (!self || !answer.toBool()) co_return;
        self->nodes_.selectNodeManually(node);
        // Moves the tick and the current tile to the new node. No new pass is started, so the
        // figures in latencies_ stay as they are.
        self->rebuild();
    }(QPointer<NodeSelectionPage>(this), node);
}

}  // namespace zelvora::settings
