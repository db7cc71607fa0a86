// SPDX-License-Identifier: GPL-2.0-or-later
// Where a job's frames go besides the writer of a single pass: for segments,
// a file of their own each (joined after), or one shared .rgb/.y4m file that
// each writes into at its frames' offsets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/frame_records.h"
#include "host/io/pending_file.h"
#include "host/io/video_io.h"

namespace host {

enum class FileKind { container, records, pictures };
FileKind file_kind(const std::string& path);

// One .rgb or .y4m output that every segment writes into at its frames'
// offsets; committed with the frames of the complete prefix.
class RecordFile {
public:
    RecordFile(const std::string& path, const VideoInfo& info, ChromaFormat chroma);
    ~RecordFile();
    bool y4m() const { return y4m_; }
    off_t offset_of(std::int64_t frame) const {
        return off_t(records_.header().size()) + off_t(frame) * off_t(records_.record_bytes());
    }
    void put(const void* data, std::size_t bytes, off_t at);
    void commit(std::int64_t frames);

private:
    PendingFile file_;
    bool y4m_;
    FrameRecords records_;  // for the header only; each segment has its own
    int fd_ = -1;
};

// A segment's frames into the shared record file.
class RecordSegmentWriter : public VideoWriter {
public:
    RecordSegmentWriter(RecordFile& file, const VideoInfo& info, ChromaFormat chroma)
        : file_(file), info_(info), records_(file.y4m(), info, chroma) {}
    void write(const Frame& frame) override;
    void finish() override {}
    std::vector<std::string> left_out() const override {
        return left_out_of(info_, records_.holds());
    }

private:
    RecordFile& file_;
    VideoInfo info_;
    FrameRecords records_;
};

// Passes frames on and leaves finishing to the caller, who knows which
// segments belong to the output that is kept.
class Unfinished : public VideoWriter {
public:
    explicit Unfinished(VideoWriter& writer) : writer_(writer) {}
    void write(const Frame& frame) override { writer_.write(frame); }
    void finish() override {}

private:
    VideoWriter& writer_;
};

// Removes the segments' own files, whatever happens.
struct PieceFiles {
    std::vector<std::string> paths;
    ~PieceFiles();
};

}  // namespace host
