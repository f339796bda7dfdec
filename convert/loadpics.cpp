/*
 * Holds one opened picture from load to save. load() opens it through OpenPicture and records its
 * path, identity and info. sourceForSave() hands out that source, or opens the file again once
 * sourceRead() has dropped a source that a save has read. Anything thrown while opening becomes a
 * PictureError, so nothing escapes these functions.
 */
#include "convert/loadpics.h"

#include <new>

namespace fw {

PictureHolder::PictureHolder() = default;
PictureHolder::~PictureHolder() = default;

void PictureHolder::clear() {
    source_.reset();
    path_.clear();
    identity_ = {};
    info_ = {};
}

namespace {

// OpenPicture, with anything thrown on the way turned into its error.
std::unique_ptr<PictureSource> OpenQuietly(const QString& path, PictureError& error) {
    try {
        return OpenPicture(path, error);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc becomes OutOfMemory; any other exception becomes ReadFailed.
        error = PictureError::OutOfMemory;
    } catch (...) {
        error = PictureError::ReadFailed;
    }
    return nullptr;
}

}  // namespace

PictureError PictureHolder::load(const QString& path) {
    clear();
    // The identity is taken from the path just before the file is opened.
    const FileIdentity identity = FileIdentity::Of(path);
    PictureError error = PictureError::None;
    std::unique_ptr<PictureSource> source = OpenQuietly(path, error);
    // A null source with no error set still counts as ReadFailed. The holder stays empty, because
    // path_ is set only after a successful open.
    if (!source) return error == PictureError::None ? PictureError::ReadFailed : error;
    path_ = path;
    identity_ = identity;
    info_ = source->info();
    source_ = std::move(source);
    return PictureError::None;
}

PictureSource* PictureHolder::sourceForSave(PictureError& error) {
    error = PictureError::None;
    if (isEmpty()) {
        error = PictureError::Unsupported;
        return nullptr;
    }
    if (!source_) {
        // Identity and info are refreshed on reopening, since the file on disk may have changed
        // since the load.
        identity_ = FileIdentity::Of(path_);
        source_ = OpenQuietly(path_, error);
        if (!source_) {
            if (error == PictureError::None) error = PictureError::ReadFailed;
            return nullptr;
        }
        info_ = source_->info();
    }
    return source_.get();
}

void PictureHolder::sourceRead() { source_.reset(); }

bool IsTooBig(PictureError error) {
    return error == PictureError::OutOfMemory || error == PictureError::TooLarge;
}

bool LoadPictureFile(PictureHolder& holder, const QString& path, QString& failureList,
                     bool showTooBigMessage, bool& tooBig,
                     const std::function<void(const QString&)>& showMessage) {
    holder.clear();
    const PictureError error = holder.load(path);
    // isEmpty tests path_, which only a successful load sets.
    if (!holder.isEmpty()) return true;
    // For example, an empty list and the path "a.bmp" become "\r\na.bmp".
    failureList += QStringLiteral("\r\n") + path;
    if (IsTooBig(error)) {
        if (showTooBigMessage && showMessage)
            showMessage(QStringLiteral("Picture ") + path + QStringLiteral(" is too big."));
        tooBig = true;
    }
    return false;
}

}  // namespace fw
