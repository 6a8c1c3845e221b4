#pragma once

#include <QtGlobal>

namespace zelvora::store {

// How far a conversation's catch-up with the server has to go: kept in the
// store from the moment it is known until it is reached, so that a catch-up
// cut short (a crash, a lost socket) goes on after the next authentication.
struct CatchUpTarget {
    // Where the catch-up goes on from: kept as the highest number stored when
    // it began, read back past the rows stored without a break after it; -1
    // when not yet known.
    qint64 fromSeqId = -1;
    // The server's newest sequence number of the conversation.
    qint64 toSeqId = 0;

    friend bool operator==(const CatchUpTarget&, const CatchUpTarget&) = default;
};

}  // namespace zelvora::store
