#pragma once

#include <QColor>
#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>

#include "net/server_node.h"
#include "settings/page_frame.h"

namespace zelvora {
class NodeService;
}

namespace zelvora::settings {

// The latency text of a node and its colour: "测速中..." while testing and
// unmeasured, "超时" for a failure, "<n>ms" green / orange / red, or empty.
struct NodeLatencyText {
    QString text;
    QColor colour;
};
[[nodiscard]] NodeLatencyText nodeLatencyText(std::optional<int> latency, bool testing);

// "节点选择": the node in use and how it was chosen, every configured node in
// its region group with its measured latency, a switch by hand for this run
// and the way back to the automatic choice.
class NodeSelectionPage : public SettingsPageFrame {
    Q_OBJECT
public:
    explicit NodeSelectionPage(NodeService& nodes, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool testing() const { return testing_; }
    const QMap<QString, int>& latencies() const { return latencies_; }
    // Runs "重新测速": back to the automatic choice, then a new pass.
    QCoro::Task<void> retestNodes();
    // Opens the switch sheet for `node`.
    void askToSwitch(const ServerNode& node);

private:
    QCoro::Task<void> loadNodeList();
    QCoro::Task<void> testLatencies();
    void rebuild();
    QWidget* tile(const QString& title, const QString& subtitle, const QColor& subtitleColour,
                  QWidget* trailing, bool tappable);

    NodeService& nodes_;
    bool loading_ = true;
    bool testing_ = false;
    QMap<QString, int> latencies_;
};

}  // namespace zelvora::settings
