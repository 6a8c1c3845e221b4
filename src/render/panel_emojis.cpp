/*
 * Supplies the emoji panel's list, built on the first call and shared by reference afterwards, so
 * later calls cost nothing and callers must copy it to change it.
 */
#include "render/panel_emojis.h"

namespace zelvora::render {

const QStringList& panelEmojis() {
    static const QStringList list = [] {
        // Each entry is a string and not a character, since one emoji can take several code
        // points. The order here is the order callers receive.
        static constexpr const char8_t* kEmoji[] = {
            u8"😀",      u8"😁",    u8"😂",    u8"🤣", u8"😃",      u8"😄",    u8"😅",    u8"😆",
            u8"😉",      u8"😊",    u8"😋",    u8"😎",    u8"😍",      u8"😘",    u8"🥰", u8"😗",
            u8"😙",      u8"😚",    u8"🙂", u8"🤗", u8"🤩",   u8"🤔", u8"🤨", u8"😐",
            u8"😑",      u8"😶",    u8"🙄", u8"😏",    u8"😣",      u8"😥",    u8"😮",    u8"🤐",
            u8"😯",      u8"😪",    u8"😫",    u8"😴",    u8"😌",      u8"😛",    u8"😜",    u8"😝",
            u8"🤤",   u8"😒",    u8"😓",    u8"😔",    u8"😕",      u8"🙃", u8"🤑", u8"😲",
            u8"☹️", u8"🙁", u8"😖",    u8"😞",    u8"😟",      u8"😤",    u8"😢",    u8"😭",
            u8"😦",      u8"😧",    u8"😨",    u8"😩",    u8"🤯",   u8"😬",    u8"😰",    u8"😱",
            u8"🥵",   u8"🥶", u8"😳",    u8"🤪", u8"😵",      u8"😡",    u8"😠",    u8"🤬",
            u8"😷",      u8"🤒", u8"🤕", u8"🤢", u8"🤮",   u8"🤧", u8"😇",    u8"🤠",
            u8"🤡",   u8"🥳", u8"🥴", u8"🥺", u8"🤥",   u8"🤫", u8"🤭", u8"🧐",
            u8"🤓",   u8"😈",    u8"👍",    u8"👎",    u8"❤️", u8"💔",    u8"🔥",    u8"✨",
            u8"🎉",      u8"💩",    u8"👻",    u8"💀",
        };
        QStringList out;
        // char8_t is a type of its own, so the bytes are viewed as const char*; the terminating
        // zero marks where each entry ends.
        for (const char8_t* e : kEmoji)
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(e)));
        return out;
    }();
    return list;
}

}  // namespace zelvora::render
