// batch_book.cpp - a book written page by page as its pages come back.

#include "batch_book.h"

#include <algorithm>
#include <new>

#include "batch.h"
#include "batch_work.h"

std::string BookOutput::Start(const std::string& path, int32_t pages, const ToolOptions& options) {
    // Drops any book left open by an earlier Start, removing its temporary file, so a new Start
    // needs no Finish first; reason_ is then cleared so an old failure does not carry over.
    Discard();
    reason_.clear();
    path_ = path;
    replace_ = options.overwrite;
    // A stream gets the book built in memory_ and written whole by Finish; anything else goes
    // through a temporary file.
    toStream_ = path == "-" || IsStreamOutput(path);
    book_.reset(new (std::nothrow) KitTiffBook);
    if (book_ == nullptr) return "out of memory";
    // A page count is a 16-bit number in the file.
    const auto count = static_cast<uint16_t>(std::clamp<int32_t>(pages, 2, UINT16_MAX));
    std::string reason;
    if (toStream_) {
        if (!book_->OpenMemory(&memory_, count, &reason)) return reason;
    } else {
        reason = file_.Open(OutputTarget(path));
        if (!reason.empty()) return reason;
        if (!book_->OpenFile(file_.Descriptor(), count, &reason)) {
            // The temporary file already exists here, so it is discarded to leave nothing behind.
            file_.Discard();
            return reason;
        }
    }
    started_ = true;
    return "";
}

std::string BookOutput::Append(const KitTiffStripPage& page) {
    if (!started_) return "not started";
    // Only the first failure is kept: once reason_ is set, later pages are not appended, and a
    // false return without a reason gets a generic one.
    if (reason_.empty() && !book_->Append(page, &reason_) && reason_.empty())
        reason_ = "cannot write the page";
    return reason_;
}

std::string BookOutput::Finish() {
    if (!started_) return "not started";
    std::string reason = reason_;
    // A failure from Append skips book_->Finish and is reported as Finish's own reason.
    if (reason.empty() && !book_->Finish(&reason) && reason.empty())
        reason = "cannot write the image";
    book_.reset();
    if (!reason.empty()) {
        Discard();
        return reason;
    }
    if (toStream_) {
        reason = WriteOutput(path_, memory_, replace_);
        // Swapping with an empty vector frees the capacity, which clear alone would keep.
        std::vector<uint8_t>().swap(memory_);
    } else {
        reason = file_.Commit(replace_);
    }
    // started_ is reset even when the commit failed, so a new Start is needed.
    started_ = false;
    return reason;
}

void BookOutput::Discard() {
    book_.reset();
    file_.Discard();
    std::vector<uint8_t>().swap(memory_);
    started_ = false;
}
