// SPDX-License-Identifier: GPL-2.0-or-later
// 64-bit file positions on 32-bit glibc as well; must precede every include.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "video/vector_file.h"

#include <cstdio>
#include <cstring>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace {

constexpr std::size_t record_bytes = 36;
constexpr std::size_t header_bytes = 4;
// Records move through a stack buffer so a run call allocates nothing but
// the quarter records a replayed field needs.
constexpr std::size_t chunk_records = 64;

// Recordings pass 2 GiB within minutes at high resolutions, so positions
// never go through long (32 bits on Windows).
bool seek_to(std::FILE* f, std::int64_t position, int whence) {
#if defined(_WIN32)
    return _fseeki64(f, position, whence) == 0;
#else
    static_assert(sizeof(off_t) >= sizeof(std::int64_t), "off_t must hold 64-bit positions");
    return fseeko(f, off_t(position), whence) == 0;
#endif
}

void put32(unsigned char* p, std::int32_t value) {
    const auto u = std::uint32_t(value);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

std::int32_t get32(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// The bytes after the split flag are never interpreted; they are written as zeros.
void encode(const MotionVector& v, bool split, unsigned char* out) {
    std::memset(out, 0, record_bytes);
    put32(out + 0, v.dx);
    put32(out + 4, v.dy);
    put32(out + 8, v.kind);
    put32(out + 12, v.error);
    out[16] = split ? 1 : 0;
}

bool kind_valid(const unsigned char* record) {
    const std::int32_t kind = get32(record + 8);
    return kind >= 0 && kind <= 3;
}

void decode(const unsigned char* record, MotionVector& v) {
    v.dx = get32(record + 0);
    v.dy = get32(record + 4);
    v.kind = get32(record + 8);
    v.error = get32(record + 12);
}

bool split_flag(const unsigned char* record) { return record[16] != 0; }

class RecordReader {
public:
    explicit RecordReader(std::FILE* f) : file_(f) {}
    // The next whole record, or null when the file ends inside it.
    const unsigned char* next() {
        if (pos_ == have_) {
            // fread comes back short only at the end of the file or on an error.
            have_ = std::fread(buffer_, 1, sizeof buffer_, file_);
            pos_ = 0;
        }
        if (have_ - pos_ < record_bytes) return nullptr;
        const unsigned char* r = buffer_ + pos_;
        pos_ += record_bytes;
        return r;
    }

private:
    std::FILE* file_;
    unsigned char buffer_[chunk_records * record_bytes];
    std::size_t have_ = 0, pos_ = 0;
};

class RecordWriter {
public:
    explicit RecordWriter(std::FILE* f) : file_(f) {}
    void put(const MotionVector& v, bool split) {
        if (used_ == sizeof buffer_) flush();
        encode(v, split, buffer_ + used_);
        used_ += record_bytes;
    }
    // False if any byte failed to reach the file.
    bool flush() {
        if (used_ != 0 && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }

private:
    std::FILE* file_;
    unsigned char buffer_[chunk_records * record_bytes];
    std::size_t used_ = 0;
    bool failed_ = false;
};

// First pass: count block records are whole and every kind is a ShiftKind.
// Counts the split blocks.
bool scan_records(std::FILE* f, std::size_t count, std::size_t& splits) {
    RecordReader in(f);
    splits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* r = in.next();
        if (!r || !kind_valid(r)) return false;
        if (!split_flag(r)) continue;
        ++splits;
        for (int q = 0; q < 4; ++q) {
            const unsigned char* qr = in.next();
            if (!qr || !kind_valid(qr)) return false;
        }
    }
    return true;
}

// Spare quarter records, chained through sub[0] until they are attached.
struct Spares {
    MotionVector* head = nullptr;

    bool create(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            MotionVector* q = create_quarter();
            if (!q) return false;
            q->sub[0] = head;
            head = q;
        }
        return true;
    }
    MotionVector* take() {
        MotionVector* q = head;
        head = q->sub[0];
        q->sub[0] = nullptr;
        return q;
    }
    ~Spares() {
        while (head) {
            MotionVector holder = initial_vector();
            holder.sub[0] = take();
            release_quarters(holder);
        }
    }
};

// Second pass over records the first pass accepted: the fields in file order.
bool apply_fields(std::FILE* f, MotionVector* const* fields, std::size_t field_count,
                  std::size_t count, Spares& spares) {
    RecordReader in(f);
    for (std::size_t k = 0; k < field_count; ++k)
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* r = in.next();
            if (!r) return false;  // the file changed between the passes
            MotionVector& block = fields[k][i];
            release_quarters(block);
            decode(r, block);
            block.split = split_flag(r) ? 1 : 0;
            if (!block.split) continue;
            for (MotionVector*& sub : block.sub) {
                const unsigned char* qr = in.next();
                if (!qr || !spares.head) return false;
                sub = spares.take();
                decode(qr, *sub);
            }
        }
    return true;
}

// Consecutive fields of count block records each, as one read: nothing in
// them changes until all of them have been checked and every quarter record
// they need exists.
bool read_fields(const char* path, std::int64_t* offset, MotionVector* const* fields,
                 std::size_t field_count, std::size_t count) {
    const std::int64_t start = *offset;
    if (start < 0) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::size_t splits = 0;
    Spares spares;
    bool ok = seek_to(f, start, SEEK_SET) && scan_records(f, field_count * count, splits) &&
              spares.create(4 * splits) && seek_to(f, start, SEEK_SET) &&
              apply_fields(f, fields, field_count, count, spares);
    std::fclose(f);
    if (ok)
        *offset = start +
                  std::int64_t(record_bytes) * std::int64_t(field_count * count + 4 * splits);
    return ok;
}

}  // namespace

void write_vector_header(const char* path, bool half_pixel) {
    // Nothing to report on failure: the field write that follows fails to open.
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    unsigned char header[header_bytes];
    put32(header, half_pixel ? 1 : 0);
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
}

std::int64_t read_vector_header(const char* path, std::uint8_t& half_pixel) {
    // The fields start after the header whatever it held; a short header
    // leaves the setting alone and the field read that follows fails. The
    // caller sets the offset rather than adding to it: a first run call that
    // failed and is tried again must not skip four more bytes.
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::int64_t(header_bytes);
    unsigned char header[header_bytes];
    if (std::fread(header, 1, sizeof header, f) == sizeof header)
        half_pixel = get32(header) != 0 ? 1 : 0;
    std::fclose(f);
    return std::int64_t(header_bytes);
}

bool read_motion_field(const char* path, std::int64_t* offset, MotionVector* field,
                       std::size_t count) {
    return read_fields(path, offset, &field, 1, count);
}

bool read_motion_fields(const char* path, std::int64_t* offset, MotionVector* prev_field,
                        MotionVector* next_field, std::size_t count) {
    MotionVector* const fields[2] = {prev_field, next_field};
    return read_fields(path, offset, fields, 2, count);
}

bool write_motion_field(const char* path, const MotionVector* field, std::size_t count) {
    // "r+b" opens an existing file only: a recording whose header could not
    // be created fails here instead of starting a headerless file.
    std::FILE* f = std::fopen(path, "r+b");
    if (!f) return false;
    bool ok = seek_to(f, 0, SEEK_END);
    if (ok) {
        RecordWriter out(f);
        for (std::size_t i = 0; i < count; ++i) {
            const MotionVector& block = field[i];
            out.put(block, block.split != 0);
            if (block.split)
                for (const MotionVector* sub : block.sub) out.put(*sub, false);
        }
        ok = out.flush();
    }
    // A full disk may only show when the buffered bytes go out.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
