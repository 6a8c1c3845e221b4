#pragma once

namespace zelvora::conversations {

// Exposes ConversationListView to assistive technology as a list of its
// conversation rows: each row is read by its text, reports itself focused
// only while the list has the keyboard focus and it is the current row, and
// its press action opens the conversation. Installed once; the view calls it
// from its constructor.
void installConversationListAccessibility();

}  // namespace zelvora::conversations
