// The shared-string table (SST) of a BIFF8 workbook, read straight from the
// stream across its CONTINUE records.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "readers/excel/xls_input.h"
#include "readers/excel/xls_read.h"
#include "readers/excel/xls_record.h"

namespace {

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X", v & 0xFF);
  return buf;
}

// Reads the body of the SST record and of the CONTINUE records after it.
// Every read is bounded by the current record, and each record's bytes by
// the stream.
class SstCursor {
 public:
  SstCursor(TXLSInput& In, uint32_t Length) : in_(In), left_(Length) {
    end_ = In.Position() + Length;
  }

  size_t Left() const { return left_; }

  void Read(uint8_t* Out, size_t N) {
    if (N > left_) throw std::runtime_error("SST Buffer owerflow (" + std::to_string(N) + ")");
    if (in_.Read(Out, N) != N) throw std::runtime_error("SST cut off by the end of the stream");
    left_ -= N;
  }
  uint8_t Byte() {
    uint8_t b;
    Read(&b, 1);
    return b;
  }
  uint16_t Word() {
    uint8_t b[2];
    Read(b, 2);
    return platform::le::Get16(b);
  }
  uint32_t Long() {
    uint8_t b[4];
    Read(b, 4);
    return platform::le::Get32(b);
  }

  // Moves to the next record, which must be a CONTINUE; the bytes left of
  // the current one are passed over.
  void Next() {
    if (!in_.Seek(end_)) throw std::runtime_error("SST cut off by the end of the stream");
    uint8_t head[4];
    if (in_.Read(head, 4) != 4) throw std::runtime_error("CONTINUE record missing");
    if (platform::le::Get16(head) != 0x003C) {
      in_.Seek(end_);  // the header belongs to the record loop
      throw std::runtime_error("CONTINUE record missing");
    }
    left_ = platform::le::Get16(head + 2);
    end_ = in_.Position() + left_;
  }

  // Passes over N bytes, crossing records (the far-east data of a string).
  void Skip(uint32_t N) {
    while (N > 0) {
      if (left_ == 0) Next();
      const size_t part = N < left_ ? N : left_;
      if (!in_.Seek(in_.Position() + part)) throw std::runtime_error("SST cut off");
      left_ -= part;
      N -= static_cast<uint32_t>(part);
    }
  }

  // Leaves the stream at the end of the current record.
  void Finish() { in_.Seek(end_); }

 private:
  TXLSInput& in_;
  size_t left_;
  uint64_t end_;
};

}  // namespace

void TXLSRead::ReadSST(uint32_t Length) {
  SstCursor c(*input_, Length);
  std::vector<uint8_t> chars;
  try {
    c.Long();  // total references
    const uint32_t unique = c.Long();
    for (uint32_t n = 0; n < unique; ++n) {
      if (c.Left() < 3) c.Next();
      uint32_t count = c.Word();
      const uint8_t flags = c.Byte();
      if (flags & ~0x0Du) throw std::runtime_error("Unhandled string in SST [" + Hex2(flags) + "]");
      uint16_t runs = 0;
      uint32_t farEast = 0;
      if (flags & 0x08) {
        if (c.Left() < 2) c.Next();
        runs = c.Word();
      }
      if (flags & 0x04) {
        if (c.Left() < 4) c.Next();
        farEast = c.Long();
      }
      bool wide = (flags & 0x01) != 0;
      TXLSSharedString s;
      while (count > 0) {
        if (c.Left() == 0) {
          c.Next();
          const uint8_t enc = c.Byte();
          if (enc > 1) throw std::runtime_error("Unknown string [" + Hex2(enc) + "] in SST");
          wide = enc == 1;
        }
        const size_t width = wide ? 2 : 1;
        uint32_t part = static_cast<uint32_t>(c.Left() / width);
        if (part == 0)
          throw std::runtime_error("SST Buffer owerflow (" + std::to_string(width) + ")");
        if (part > count) part = count;
        chars.resize(size_t{part} * width);
        c.Read(chars.data(), chars.size());
        if (wide)
          AppendUtf16(chars.data(), part, s.Text);
        else
          s.Text += Decode8Bit(chars.data(), part);
        count -= part;
      }
      for (uint16_t i = 0; i < runs; ++i) {
        if (c.Left() < 4) c.Next();
        TXLSRun run;
        run.Pos = c.Word();
        run.Font = c.Word();
        s.Runs.push_back(run);
      }
      sst_.push_back(std::move(s));
      // The far-east (phonetic) block is passed over by its stored size.
      c.Skip(farEast);
    }
    c.Finish();
  } catch (const std::exception&) {
    // The strings read so far are kept; the loop goes on after the record
    // in hand (or at a header that was not a CONTINUE).
    c.Finish();
    throw;
  }
}
