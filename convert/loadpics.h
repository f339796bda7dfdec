#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "convert/picture.h"
#include "platform/atomicfile.h"

namespace fw {

// The picture holder of the conversion run: the picture in hand, opened and ready to be
// streamed into the JPEG writer. It holds one picture at a time.
//
// Saving: the picture is read from its file while it is encoded, so the first save streams
// the picture opened by the load, and any later save of the same picture opens the file again
// (it must still be there and readable). A save that fails before reading any pixels (a
// missing output folder, a read-only file) leaves the opened picture unread for the next.
class PictureHolder {
  public:
    PictureHolder();
    ~PictureHolder();
    PictureHolder(const PictureHolder&) = delete;
    PictureHolder& operator=(const PictureHolder&) = delete;

    // True when no picture is in hand.
    bool isEmpty() const { return path_.isEmpty(); }
    // The file of the picture in hand ("" when empty).
    const QString& path() const { return path_; }
    // Its size, resolution and colour profile (all zero and empty when empty).
    const PictureInfo& info() const { return info_; }
    // Which file it is on disk, so that a save never replaces it.
    const FileIdentity& fileIdentity() const { return identity_; }

    // Lets go of the picture in hand.
    void clear();
    // Empties the holder, then opens the picture at `path`. None when it is in hand.
    PictureError load(const QString& path);

    // The picture's rows for one save, none read yet: the picture opened by load(), or the
    // file opened again when that was read by an earlier save. Null with `error` set when the
    // holder is empty (Unsupported) or the file no longer opens.
    PictureSource* sourceForSave(PictureError& error);
    // Called after a save read rows from the source: that source is spent.
    void sourceRead();

  private:
    QString path_;
    FileIdentity identity_;
    PictureInfo info_;
    std::unique_ptr<PictureSource> source_;
};

// True for the failures the program reports as "too big" (error 7, out of memory).
bool IsTooBig(PictureError error);

// Loads the picture file at `path` into `holder`; true when a picture is in hand afterwards.
// The holder is emptied first, so a failed load never leaves the previous picture in it. A
// failed load appends CR LF and the path to `failureList`; when memory ran out (the picture is
// too big) it also sets `tooBig` and, when `showTooBigMessage` is true, hands the message
// "Picture <path> is too big." to `showMessage`. Nothing else is shown, nothing thrown.
bool LoadPictureFile(PictureHolder& holder, const QString& path, QString& failureList,
                     bool showTooBigMessage, bool& tooBig,
                     const std::function<void(const QString&)>& showMessage);

}  // namespace fw
