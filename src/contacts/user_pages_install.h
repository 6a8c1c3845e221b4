#pragma once

namespace zelvora::contacts {

// Registers the user pages where other folders open them: the contact
// pages' links, the bubbles' page factories (a sender's home page, a card),
// and the viewers' QR decoders and dispatch.
void installUserPages();

}  // namespace zelvora::contacts
