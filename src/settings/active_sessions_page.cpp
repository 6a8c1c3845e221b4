#include "settings/active_sessions_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"

namespace zelvora::settings {
namespace {

constexpr qint64 kSessionMinuteMs = 60'000;
constexpr qint64 kSessionHourMs = 60 * kSessionMinuteMs;
constexpr qint64 kSessionDayMs = 24 * kSessionHourMs;

std::optional<QString> sessionText(const QJsonObject& session, const char* key) {
    const QJsonValue v = session.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return v.toVariant().toString();
    return std::nullopt;
}

QString sessionDeviceName(const QJsonObject& session) {
    return sessionText(session, "deviceName").value_or(QStringLiteral("Unknown Device"));
}

std::optional<qint64> sessionLastActive(const QJsonObject& session) {
    const QJsonValue v = session.value(QStringLiteral("lastActiveAt"));
    if (v.isDouble()) return v.toInteger(qint64(v.toDouble()));
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

QLabel* plainSessionLabel(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text);
    // Names and addresses come from other clients: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

}  // namespace

QString activeTimeLabel(std::optional<qint64> lastActiveAtMs) {
    if (!lastActiveAtMs) return QString();
    const qint64 age = Clock::current().nowMs() - *lastActiveAtMs;
    if (age < 5 * kSessionMinuteMs) return QStringLiteral("刚刚在线");
    if (age < kSessionHourMs)
        return QString::number(age / kSessionMinuteMs) + QStringLiteral(" 分钟前");
    if (age < kSessionDayMs)
        return QString::number(age / kSessionHourMs) + QStringLiteral(" 小时前");
    if (age < 30 * kSessionDayMs)
        return QString::number(age / kSessionDayMs) + QStringLiteral(" 天前");
    const QDate date = QDateTime::fromMSecsSinceEpoch(*lastActiveAtMs).toLocalTime().date();
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.day());
}

QString platformLabel(const std::optional<QString>& platform) {
    if (!platform) return QStringLiteral("unknown");
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("ios"), QStringLiteral("iOS")},
        {QStringLiteral("android"), QStringLiteral("Android")},
        {QStringLiteral("macos"), QStringLiteral("macOS")},
        {QStringLiteral("windows"), QStringLiteral("Windows")},
        {QStringLiteral("linux"), QStringLiteral("Linux")},
        {QStringLiteral("web"), QStringLiteral("Web")}};
    for (const auto& [value, label] : labels)
        if (*platform == value) return label;
    return *platform;
}

QString platformIcon(const std::optional<QString>& platform) {
    const QString p = platform.value_or(QString());
    if (p == QLatin1String("ios") || p == QLatin1String("android")) return QStringLiteral("📱");
    if (p == QLatin1String("macos") || p == QLatin1String("windows") || p == QLatin1String("linux"))
        return QStringLiteral("🖥");
    if (p == QLatin1String("web")) return QStringLiteral("🌐");
    return QStringLiteral("▢");
}

ActiveSessionsPage::ActiveSessionsPage(sync::SyncService* sync, QWidget* parent)
    : SettingsPageFrame(QStringLiteral("设备管理"), parent), sync_(sync) {
    setObjectName(QStringLiteral("ActiveSessionsPage"));
    setLoading(true);
    if (sync_) {
        connect(sync_, &sync::SyncService::sessionEvents, this,
                &ActiveSessionsPage::onSessionEvent);
        requestActiveSessions();
    }
}

void ActiveSessionsPage::requestActiveSessions() {
    if (sync_) sync_->socket().send(QJsonObject{{"type", "get_active_sessions"}});
}

void ActiveSessionsPage::onSessionEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("active_sessions_response")) {
        sessions_.clear();
        for (const QJsonValue& v : frame.value(QStringLiteral("data")).toArray())
            if (v.isObject()) sessions_.append(v.toObject());
        loading_ = false;
        rebuild();
        setLoading(false);
    } else if (type == QLatin1String("session_terminated") ||
               type == QLatin1String("all_other_sessions_terminated")) {
        loading_ = true;
        setLoading(true);
        requestActiveSessions();
    }
}

void ActiveSessionsPage::rebuild() {
    QVBoxLayout* list = columnLayout();
    clearLayout(list);
    QList<QJsonObject> current;
    QList<QJsonObject> others;
    for (const QJsonObject& s : std::as_const(sessions_)) {
        const QJsonValue flag = s.value(QStringLiteral("isCurrent"));
        (flag.isBool() && flag.toBool() ? current : others).append(s);
    }
    if (!current.isEmpty()) {
        list->addWidget(sectionCaption(QStringLiteral("当前设备")));
        QList<QWidget*> rows;
        for (const QJsonObject& s : std::as_const(current)) rows.append(sessionRow(s, true));
        list->addWidget(settingsCard(rows));
    }
    if (!others.isEmpty()) {
        list->addWidget(sectionCaption(QStringLiteral("其他设备")));
        QList<QWidget*> rows;
        for (qsizetype i = 0; i < others.size(); ++i) {
            if (i > 0) rows.append(rowHairline(72));
            rows.append(sessionRow(others[i], false));
        }
        list->addWidget(settingsCard(rows));
        list->addSpacing(int(AppSpacing::s16()));
        auto* all = new PressableText(QStringLiteral("终止所有其他会话"), AppPalette::dangerRed(),
                                      bodyTextStyleLarge().font());
        all->setObjectName(QStringLiteral("TerminateAllOtherSessions"));
        connect(all, &QAbstractButton::clicked, this, &ActiveSessionsPage::confirmTerminateAll);
        list->addWidget(settingsCard({all}));
    } else if (!current.isEmpty()) {
        list->addSpacing(int(scaledHeight(80)));
        auto* note = plainSessionLabel(QStringLiteral("没有其他活跃设备"), textStyle26().font(),
                                       QColor(0x9CA3AF));
        note->setObjectName(QStringLiteral("NoOtherSessions"));
        list->addWidget(note, 0, Qt::AlignHCenter);
    }
    list->addStretch(1);
}

QWidget* ActiveSessionsPage::sessionRow(const QJsonObject& session, bool current) {
    const QString name = sessionDeviceName(session);
    const std::optional<QString> platform = sessionText(session, "platform");
    const QColor grey(0x9CA3AF);
    const QColor primary = AppPalette::primaryBlue();

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("SessionRow"));
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()), int(AppSpacing::s12()),
                            int(AppSpacing::s12()));
    box->setSpacing(int(AppSpacing::s12()));

    auto* tile = new QLabel(platformIcon(platform));
    tile->setObjectName(QStringLiteral("SessionPlatformIcon"));
    tile->setAlignment(Qt::AlignCenter);
    const int tileSide = std::max(32, int(scaledSquare(88) / 2));
    tile->setFixedSize(tileSide, tileSide);
    QColor fill = current ? primary : QColor(0xF3F4F6);
    if (current) fill.setAlphaF(0.12);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;color:%3;")
                            .arg(fill.name(QColor::HexArgb))
                            .arg(int(AppRadius::r12()))
                            .arg((current ? primary : grey).name()));
    tile->setAccessibleName(platformLabel(platform));
    box->addWidget(tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(int(AppSpacing::s4()));
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(int(AppSpacing::s8()));
    auto* title = new ui::ElidedLabel;
    title->setTextFormat(Qt::PlainText);
    title->setText(name);
    title->setObjectName(QStringLiteral("SessionDeviceName"));
    title->setFont(bodyTextStyleLarge().font());
    firstLine->addWidget(title, 1);
    auto* badge =
        plainSessionLabel(platformLabel(platform), textStyle22().font(), current ? primary : grey);
    badge->setObjectName(QStringLiteral("SessionPlatformBadge"));
    QColor badgeFill = current ? primary : grey;
    badgeFill.setAlphaF(0.12);
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;padding:1px 6px;")
                             .arg(badgeFill.name(QColor::HexArgb))
                             .arg(int(AppRadius::r6())));
    firstLine->addWidget(badge, 0);
    firstLine->addStretch(0);
    texts->addLayout(firstLine);

    QString second;
    if (current) {
        second = QStringLiteral("当前设备");
    } else {
        second = activeTimeLabel(sessionLastActive(session));
        if (const auto ip = sessionText(session, "ip")) second += QStringLiteral(" · ") + *ip;
    }
    auto* secondLine = plainSessionLabel(second, textStyle24().font(), current ? primary : grey);
    secondLine->setObjectName(QStringLiteral("SessionSecondLine"));
    texts->addWidget(secondLine);
    box->addLayout(texts, 1);
    row->setAccessibleName(name);

    if (!current) {
        auto* end = new QPushButton(QStringLiteral("⏻"));
        end->setObjectName(QStringLiteral("TerminateSession"));
        end->setAccessibleName(QStringLiteral("终止 ") + name + QStringLiteral(" 的会话"));
        end->setToolTip(end->accessibleName());
        end->setFlat(true);
        end->setCursor(Qt::PointingHandCursor);
        end->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;border:none;padding:4px;}"
                           "QPushButton:focus{border:1px solid %1;border-radius:4px;}")
                .arg(AppPalette::dangerRed().name()));
        const QJsonObject copy = session;
        connect(end, &QPushButton::clicked, this, [this, copy] { confirmTerminate(copy); });
        box->addWidget(end, 0, Qt::AlignVCenter);
    }
    return row;
}

void ActiveSessionsPage::confirmTerminate(const QJsonObject& session) {
    [](QPointer<ActiveSessionsPage> self, QJsonObject session) -> QCoro::Task<void> {
        const QString message = QStringLiteral("确定要终止 \"") + sessionDeviceName(session) +
                                QStringLiteral("\" 上的会话吗？该设备将被强制下线。");
        bool confirmed = false;
        confirmed = co_await ui::showAlert(self.data(), QStringLiteral("终止会话"), message,
                                           QStringLiteral("取消"), QStringLiteral("终止"), true);
        if (!confirmed || !self || !self->sync_) co_return;
        self->sync_->socket().send(QJsonObject{{"type", "terminate_session"},
                                               {"sessionId", session.value(QStringLiteral("id"))}});
    }(QPointer<ActiveSessionsPage>(this), session);
}

void ActiveSessionsPage::confirmTerminateAll() {
    [](QPointer<ActiveSessionsPage> self) -> QCoro::Task<void> {
        bool confirmed = false;
        confirmed =
            co_await ui::showAlert(self.data(), QStringLiteral("终止所有其他会话"),
                                   QStringLiteral("确定要终止所有其他设备上的会话吗？"),
                                   QStringLiteral("取消"), QStringLiteral("全部终止"), true);
        if (!confirmed || !self || !self->sync_) co_return;
        self->sync_->socket().send(QJsonObject{{"type", "terminate_all_other_sessions"}});
    }(QPointer<ActiveSessionsPage>(this));
}

}  // namespace zelvora::settings
