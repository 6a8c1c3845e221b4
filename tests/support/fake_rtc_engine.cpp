/*
 * Plays the room engine for tests without any media work: a call on it leaves a line of text
 * through record(), and queries are answered from values the test has set. Entering and leaving a
 * room also notify the listeners, while the fire methods let a test act as the remote users, the
 * network or the engine itself without recording a call. Both paths keep the same inRoom_ flag.
 * The device manager records through its engine, so device and room calls share one log.
 */
#include "support/fake_rtc_engine.h"

#include "platform/enum_text.h"

namespace zelvora::test {
namespace {

QString fakeRtcBool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The name muteRemoteAudio with the arguments u1 and true gives muteRemoteAudio(u1,true). Commas
// are not escaped, so an argument that holds some itself, like a capture rectangle, reads as
// several.
QString fakeRtcCall(const QString& name, const QStringList& args) {
    return name + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
}

}  // namespace

using namespace rtc;

FakeRtcDeviceManager::FakeRtcDeviceManager(FakeRtcEngine& engine) : engine_(engine) {}

QList<RtcDeviceInfo> FakeRtcDeviceManager::getDevicesList(RtcDeviceType type) {
    engine_.record(fakeRtcCall(QStringLiteral("getDevicesList"), {enumName(type)}));
    // A type that was never given devices yields an empty list.
    return devices_.value(type);
}

// Finds the stored id in the list of its type; an id with no match there, or an empty list, gives
// a default-constructed info.
RtcDeviceInfo FakeRtcDeviceManager::getCurrentDevice(RtcDeviceType type) {
    engine_.record(fakeRtcCall(QStringLiteral("getCurrentDevice"), {enumName(type)}));
    const QString id = current_.value(type);
    for (const RtcDeviceInfo& d : devices_.value(type))
        if (d.deviceId == id) return d;
    return {};
}

int FakeRtcDeviceManager::setCurrentDevice(RtcDeviceType type, const QString& deviceId) {
    engine_.record(fakeRtcCall(QStringLiteral("setCurrentDevice"), {enumName(type), deviceId}));
    // The id is taken without looking it up in the list, and no change notice is sent from here; a
    // test sends that with fireDeviceChanged.
    current_[type] = deviceId;
    return 0;
}

// routeResult_ is shared with isFrontCamera and switchCamera, so a value set to make this call
// fail changes their answers too.
int FakeRtcDeviceManager::setAudioRoute(RtcAudioRoute route) {
    engine_.record(fakeRtcCall(QStringLiteral("setAudioRoute"), {enumName(route)}));
    return routeResult_;
}

int FakeRtcDeviceManager::isFrontCamera() {
    engine_.record(QStringLiteral("isFrontCamera()"));
    // Not linked to the camera last asked for: after switchCamera(true) the answer is still
    // routeResult_.
    return routeResult_;
}

int FakeRtcDeviceManager::switchCamera(bool frontCamera) {
    engine_.record(fakeRtcCall(QStringLiteral("switchCamera"), {fakeRtcBool(frontCamera)}));
    return routeResult_;
}

// Replaces the list and the current id of one type together and records nothing, so a test's setup
// stays out of the calls it checks.
void FakeRtcDeviceManager::setDevices(RtcDeviceType type, const QList<RtcDeviceInfo>& devices,
                                      const QString& currentId) {
    devices_[type] = devices;
    current_[type] = currentId;
}

// Leaves the stored list as it is; to imitate plugging in a device, call setDevices first so that
// listeners reading the list again find it.
void FakeRtcDeviceManager::fireDeviceChanged(const QString& deviceId, RtcDeviceType type,
                                             RtcDeviceState state) {
    notifyDeviceChanged(deviceId, type, state);
}

// The device manager gets the engine while that is still being built, which works because its
// constructor only binds the reference.
FakeRtcEngine::FakeRtcEngine(QObject* parent) : RtcEngine(parent), devices_(*this) {}

void FakeRtcEngine::enterRoom(const RtcEnterParams& params, RtcScene scene) {
    // The signature is a credential: it is kept for the test, never recorded.
    record(fakeRtcCall(QStringLiteral("enterRoom"),
                       {QString::number(params.sdkAppId), params.userId,
                        QString::number(params.roomId), enumName(params.role), enumName(scene)}));
    // Kept before the early return below, so a test can look at the parameters even when no answer
    // comes.
    lastEnter_ = params;
    // Imitates a join that hangs: inRoom_ keeps its value and no listener hears anything until the
    // test calls fireEnterRoom.
    if (enterNeverAnswers_) return;
    const qint64 result = enterResult_;
    // Zero counts as success: 0 or 120 puts the engine in the room, -1 leaves it outside. The flag
    // is set before the notice, so it already agrees with the result when a listener runs.
    inRoom_ = result >= 0;
    notifyListeners([result](RtcListener& l) { Q_EMIT l.onEnterRoom(result); });
}

// Answers with reason 0 even when no room was entered; for another reason use fireExitRoom.
void FakeRtcEngine::exitRoom() {
    record(QStringLiteral("exitRoom()"));
    inRoom_ = false;
    notifyListeners([](RtcListener& l) { Q_EMIT l.onExitRoom(0); });
}

// Only recorded: the new role is not kept, and lastEnter_ still holds the one given on entering.
void FakeRtcEngine::switchRole(RtcRole role) {
    record(fakeRtcCall(QStringLiteral("switchRole"), {enumName(role)}));
}

void FakeRtcEngine::startLocalAudio(RtcAudioQuality quality) {
    record(fakeRtcCall(QStringLiteral("startLocalAudio"), {enumName(quality)}));
}

void FakeRtcEngine::stopLocalAudio() {
    record(QStringLiteral("stopLocalAudio()"));
}

void FakeRtcEngine::muteLocalAudio(bool mute) {
    record(fakeRtcCall(QStringLiteral("muteLocalAudio"), {fakeRtcBool(mute)}));
}

void FakeRtcEngine::muteAllRemoteAudio(bool mute) {
    record(fakeRtcCall(QStringLiteral("muteAllRemoteAudio"), {fakeRtcBool(mute)}));
}

void FakeRtcEngine::muteRemoteAudio(const QString& userId, bool mute) {
    record(fakeRtcCall(QStringLiteral("muteRemoteAudio"), {userId, fakeRtcBool(mute)}));
}

void FakeRtcEngine::startLocalPreview(bool frontCamera, qint64 viewId) {
    record(fakeRtcCall(QStringLiteral("startLocalPreview"),
                       {fakeRtcBool(frontCamera), QString::number(viewId)}));
}

void FakeRtcEngine::stopLocalPreview() {
    record(QStringLiteral("stopLocalPreview()"));
}

void FakeRtcEngine::startRemoteView(const QString& userId, RtcVideoStreamType type, qint64 viewId) {
    record(fakeRtcCall(QStringLiteral("startRemoteView"),
                       {userId, enumName(type), QString::number(viewId)}));
}

void FakeRtcEngine::stopRemoteView(const QString& userId, RtcVideoStreamType type) {
    record(fakeRtcCall(QStringLiteral("stopRemoteView"), {userId, enumName(type)}));
}

void FakeRtcEngine::setRemoteRenderParams(const QString& userId, RtcVideoStreamType type,
                                          const RtcRenderParams& params) {
    record(fakeRtcCall(QStringLiteral("setRemoteRenderParams"),
                       {userId, enumName(type), enumName(params.rotation),
                        enumName(params.fillMode), enumName(params.mirrorType)}));
}

// Thumbnails of 160 by 90 and icons of 32 by 32 record getScreenCaptureSources(160x90,32x32). The
// sizes have no effect on the sources returned.
QList<RtcScreenCaptureSource> FakeRtcEngine::getScreenCaptureSources(QSize thumbnailSize,
                                                                     QSize iconSize) {
    record(
        fakeRtcCall(QStringLiteral("getScreenCaptureSources"),
                    {QStringLiteral("%1x%2").arg(thumbnailSize.width()).arg(thumbnailSize.height()),
                     QStringLiteral("%1x%2").arg(iconSize.width()).arg(iconSize.height())}));
    return screenSources_;
}

void FakeRtcEngine::selectScreenCaptureTarget(const RtcScreenCaptureSource& source,
                                              const RtcRect& captureRect,
                                              const RtcScreenCaptureProperty& property) {
    // The rectangle is written as its edges, not as a position and size: left 10, top 20, right
    // 110 and bottom 70 read 10,20,110,70.
    record(fakeRtcCall(QStringLiteral("selectScreenCaptureTarget"),
                       {enumName(source.type), QString::number(source.sourceId), source.sourceName,
                        QStringLiteral("%1,%2,%3,%4")
                            .arg(captureRect.left)
                            .arg(captureRect.top)
                            .arg(captureRect.right)
                            .arg(captureRect.bottom),
                        QStringLiteral("mouse=%1/border=%2/fast=%3/children=%4")
                            .arg(fakeRtcBool(property.enableCaptureMouse),
                                 fakeRtcBool(property.enableHighlightBorder),
                                 fakeRtcBool(property.enableHighPerformance),
                                 fakeRtcBool(property.enableCaptureChildWindow))}));
}

void FakeRtcEngine::startScreenCapture(qint64 viewId, RtcVideoStreamType type,
                                       const RtcVideoEncParam& params) {
    // Resolution and mode are resolved to a width and height first, so the log shows the resulting
    // size: 1280 by 720 at 15 frames and bitrate 1600 reads 1280x720/15/1600.
    const QSize size = resolutionSize(params.videoResolution, params.resMode);
    record(
        fakeRtcCall(QStringLiteral("startScreenCapture"), {QString::number(viewId), enumName(type),
                                                           QStringLiteral("%1x%2/%3/%4")
                                                               .arg(size.width())
                                                               .arg(size.height())
                                                               .arg(params.videoFps)
                                                               .arg(params.videoBitrate)}));
}

void FakeRtcEngine::stopScreenCapture() {
    record(QStringLiteral("stopScreenCapture()"));
}

void FakeRtcEngine::setBeautyStyle(RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                                   int ruddinessLevel) {
    // The style is written as its number, unlike the other enumerations here, which go through
    // enumName; expected texts must use the number.
    record(fakeRtcCall(QStringLiteral("setBeautyStyle"),
                       {QString::number(static_cast<int>(style)), QString::number(beautyLevel),
                        QString::number(whitenessLevel), QString::number(ruddinessLevel)}));
}

// Keeps call order and repeats, and leaves the log untouched. End the prefix with the bracket to
// match one method: startLocal finds both startLocalAudio and startLocalPreview.
QStringList FakeRtcEngine::callsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& c : calls_)
        if (c.startsWith(prefix)) out.append(c);
    return out;
}

// Ignores enterResult_ and enterNeverAnswers_, so it can deliver a late answer; the sign of the
// result sets inRoom_ as in enterRoom.
void FakeRtcEngine::fireEnterRoom(qint64 result) {
    inRoom_ = result >= 0;
    fire([result](RtcListener& l) { Q_EMIT l.onEnterRoom(result); });
}

void FakeRtcEngine::fireExitRoom(int reason) {
    inRoom_ = false;
    fire([reason](RtcListener& l) { Q_EMIT l.onExitRoom(reason); });
}

// The id is captured by value, so the closure does not depend on the caller's string. Whether a
// room was entered is not checked here.
void FakeRtcEngine::fireRemoteUserEnterRoom(const QString& userId) {
    fire([userId](RtcListener& l) { Q_EMIT l.onRemoteUserEnterRoom(userId); });
}

void FakeRtcEngine::fireRemoteUserLeaveRoom(const QString& userId, int reason) {
    fire([userId, reason](RtcListener& l) { Q_EMIT l.onRemoteUserLeaveRoom(userId, reason); });
}

void FakeRtcEngine::fireUserVideoAvailable(const QString& userId, bool available) {
    fire([userId, available](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(userId, available); });
}

void FakeRtcEngine::fireUserSubStreamAvailable(const QString& userId, bool available) {
    fire([userId, available](RtcListener& l) {
        Q_EMIT l.onUserSubStreamAvailable(userId, available);
    });
}

void FakeRtcEngine::fireUserAudioAvailable(const QString& userId, bool available) {
    fire([userId, available](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(userId, available); });
}

void FakeRtcEngine::fireNetworkQuality(RtcQuality local, const QList<RtcQualityInfo>& remote) {
    fire([local, remote](RtcListener& l) {
        // The local entry carries an empty user id; only the remote entries name their users.
        Q_EMIT l.onNetworkQuality(RtcQualityInfo{QString(), local}, remote);
    });
}

void FakeRtcEngine::fireStatistics(const RtcStatistics& statistics) {
    fire([statistics](RtcListener& l) { Q_EMIT l.onStatistics(statistics); });
}

// Losing the connection does not clear inRoom_. The test itself puts lost, reconnect and recovery
// in order, as none of them triggers another here.
void FakeRtcEngine::fireConnectionLost() {
    fire([](RtcListener& l) { Q_EMIT l.onConnectionLost(); });
}

void FakeRtcEngine::fireTryToReconnect() {
    fire([](RtcListener& l) { Q_EMIT l.onTryToReconnect(); });
}

void FakeRtcEngine::fireConnectionRecovery() {
    fire([](RtcListener& l) { Q_EMIT l.onConnectionRecovery(); });
}

// The new route comes first, then the one it replaces.
void FakeRtcEngine::fireAudioRouteChanged(RtcAudioRoute route, RtcAudioRoute oldRoute) {
    fire([route, oldRoute](RtcListener& l) { Q_EMIT l.onAudioRouteChanged(route, oldRoute); });
}

// Leaves inRoom_ alone; a failed join is played with a negative fireEnterRoom instead.
void FakeRtcEngine::fireError(int code, const QString& message) {
    fire([code, message](RtcListener& l) { Q_EMIT l.onError(code, message); });
}

void FakeRtcEngine::fireWarning(int code, const QString& message) {
    fire([code, message](RtcListener& l) { Q_EMIT l.onWarning(code, message); });
}

}  // namespace zelvora::test
