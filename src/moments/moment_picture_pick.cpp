/*
 * Cuts the picker's result to the limit from the end and re-encodes what is left; a std::exception
 * thrown by the picker becomes the error text, and an empty pick skips the encoder.
 */
#include "moments/moment_picture_pick.h"

#include <exception>

#include "platform/image_picker.h"

namespace zelvora::moments {

QCoro::Task<tl::expected<QStringList, QString>> pickImages(int limit) {
    QStringList picked;
    try {
        picked = co_await ImagePicker::current().pickImages(limit);
    } catch (const std::exception& e) {
        co_return tl::unexpected(QString::fromUtf8(e.what()));
    }
    while (picked.size() > limit) picked.removeLast();
    if (picked.isEmpty()) co_return picked;
    co_return co_await reencodePictures(picked, kPickQuality);
}

}  // namespace zelvora::moments
