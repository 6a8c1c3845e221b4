#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include "moments/moments_enums.h"
#include "settings/page_frame.h"

namespace zelvora {
class Preferences;
}
namespace zelvora::sync {
class SyncService;
}
namespace zelvora::moments {
class MomentService;
}

namespace zelvora::settings {

class PrivacyRangeRow;

// "隐私": how far back others may look into the user's moments. The range is
// the server's; the user map and the preference "moments_visibility" follow
// each accepted change.
class PrivacySettingsPage : public SettingsPageFrame {
    Q_OBJECT
public:
    // `sync` may be null (no session): the preference alone is read.
    PrivacySettingsPage(sync::SyncService* sync, Preferences& prefs,
                        moments::MomentService& moments, QWidget* parent = nullptr);

    moments::MomentsVisibility selected() const { return selected_; }
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    // The tap on a row.
    QCoro::Task<void> saveMomentsVisibility(moments::MomentsVisibility value);

private:
    void loadMomentsVisibility();
    void refreshRows();

    QPointer<sync::SyncService> sync_;
    Preferences& prefs_;
    moments::MomentService& moments_;
    moments::MomentsVisibility selected_ = moments::MomentsVisibility::forever;
    bool loading_ = true;
    bool saving_ = false;
    QList<PrivacyRangeRow*> rows_;
};

}  // namespace zelvora::settings
