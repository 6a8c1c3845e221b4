#pragma once

#include <QCoroTask>

namespace zelvora {
class ApiClient;
}

namespace zelvora::moments {

// The two moments permissions between the user and another user.
struct RelationSetting {
    bool hideMyMoments = false;   // the other user may not see the user's moments
    bool hideHisMoments = false;  // the user does not see theirs
};
// GET "/api/moments/privacy/relation/<id>": read from "data" on a 200 whose
// "data" is a map (a missing value false); both false otherwise, errors
// logged. Never throws.
[[nodiscard]] QCoro::Task<RelationSetting> getRelationSetting(ApiClient& api, QString userId);
// POST "/api/moments/privacy/relation" {"targetUserId", "hideMyMoments",
// "hideHisMoments"} (both booleans every time); true only for a 200 whose
// "success" is true, otherwise logged and false. Never throws.
[[nodiscard]] QCoro::Task<bool> updateRelationSetting(ApiClient& api, QString targetUserId,
                                                      bool hideMyMoments, bool hideHisMoments);

}  // namespace zelvora::moments
