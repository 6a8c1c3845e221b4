#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include "meetings/meeting_join.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QLabel;
class QScrollArea;

namespace zelvora::meetings {

class MeetingHomeActionButton;
class MeetingHistoryItem;

// The entrance to meetings: create a meeting or a live room, join by code,
// and the user's recent meetings: loaded when the page opens and again each
// time the user comes back from a meeting (it ended, was left or minimised).
class MeetingHomePage : public QWidget, public MeetingHomeHost {
    Q_OBJECT
public:
    static constexpr int kPanelMaxWidth = 500;
    explicit MeetingHomePage(QWidget* parent = nullptr);

    // MeetingHomeHost
    QWidget* hostWidget() override { return this; }
    QString codeFieldText() const override;
    void setJoining(bool joining) override;
    QCoro::Task<std::optional<QString>> askTitle(int type) override;

    bool joining() const { return joining_; }
    bool loadingHistory() const { return loadingHistory_; }
    const QJsonArray& historyItems() const { return history_; }
    QLineEdit* codeField() const { return codeField_; }
    QPushButton* joinButton() const { return joinButton_; }
    MeetingHomeActionButton* createButton() const { return create_; }
    MeetingHomeActionButton* joinMeetingButton() const { return joinMeeting_; }
    QAbstractButton* backButton() const { return back_; }
    QList<MeetingHistoryItem*> historyRows() const { return rows_; }
    QLabel* emptyLabel() const { return empty_; }
    QWidget* panel() const { return panel_; }

    // "新建会议" / "新建直播" / "取消", then the create flow.
    QCoro::Task<void> showCreateSheet();

Q_SIGNALS:
    // A history answer was applied to the list.
    void historyLoaded();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QCoro::Task<void> loadMeetingHistory();
    // Back from a meeting: one more load, or one after the load under way.
    void reloadHistory();
    void rebuildHistory();
    void placePanel();
    void fadeIn(QWidget* w, int delayMs, int durationMs);

    QJsonArray history_;
    bool loadingHistory_ = false;
    bool historyRequestOpen_ = false;
    bool historyReloadPending_ = false;
    bool historyShown_ = false;
    bool joining_ = false;
    QAbstractButton* back_;
    MeetingHomeActionButton* create_;
    MeetingHomeActionButton* joinMeeting_;
    QWidget* actionRow_;
    QWidget* panel_;
    QWidget* codeBox_;
    QLineEdit* codeField_;
    QPushButton* joinButton_;
    QWidget* spinner_;
    QVBoxLayout* historyColumn_;
    QLabel* empty_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QList<MeetingHistoryItem*> rows_;
};

}  // namespace zelvora::meetings
