// DbxBuilder: writes .dbx store files byte by byte from their layout
// (readers/oe/dbx_format.h) for the tests and the fuzz target: items with
// their index tables and data areas, index tree nodes, message text block
// chains; Folders and Messages make whole folders.dbx and folder files.
// Offsets given out are file offsets; Patch32 overwrites any four bytes, to
// damage a file on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"

class DbxBuilder {
 public:
  // One index entry: a value carried in the entry (ids from 0x80) or bytes
  // placed in the data area.
  struct Field {
    uint8_t Id = 0;
    uint32_t Value = 0;
    std::string Data;
    bool InData = false;
  };
  static Field Direct(uint8_t id, uint32_t value) { return Field{id, value, {}, false}; }
  static Field Text(uint8_t id, const std::string& text) { return Field{id, 0, text + '\0', true}; }
  static Field Bytes(uint8_t id, const std::string& bytes) { return Field{id, 0, bytes, true}; }
  static Field U32(uint8_t id, uint32_t v) {
    std::string b(4, '\0');
    platform::le::Put32(reinterpret_cast<uint8_t*>(b.data()), v);
    return Bytes(id, b);
  }
  static Field U24(uint8_t id, uint32_t v) { return Bytes(id, U32(id, v).Data.substr(0, 3)); }
  static Field U64(uint8_t id, uint64_t v) {
    std::string b(8, '\0');
    platform::le::Put64(reinterpret_cast<uint8_t*>(b.data()), v);
    return Bytes(id, b);
  }

  struct Entry {
    int32_t Item = 0;
    int32_t Child = 0;
  };

  DbxBuilder() : data_(kHeaderSize, '\0') {}

  int32_t End() const { return static_cast<int32_t>(data_.size()); }

  int32_t AddItem(const std::vector<Field>& fields) {
    const int32_t at = End();
    std::string table, area;
    for (const Field& f : fields) {
      uint32_t v = f.Value;
      if (f.InData) {
        v = static_cast<uint32_t>(area.size());
        area += f.Data;
      }
      Append32(table, (v << 8) | f.Id);
    }
    std::string head(12, '\0');
    Put(head, 0, static_cast<uint32_t>(at));
    Put(head, 4, static_cast<uint32_t>(table.size() + area.size()));
    head[10] = static_cast<char>(fields.size());
    data_ += head + table + area;
    return at;
  }

  // A node whose count field holds count << 8 (and LowByte in its low byte).
  int32_t AddNode(const std::vector<Entry>& entries, int32_t child = 0, int32_t linked = 0,
                  uint8_t low_byte = 0) {
    const int32_t at = End();
    std::string n(24, '\0');
    Put(n, 0, static_cast<uint32_t>(at));
    Put(n, 8, static_cast<uint32_t>(child));
    Put(n, 12, static_cast<uint32_t>(linked));
    Put(n, 16, (static_cast<uint32_t>(entries.size()) << 8) | low_byte);
    for (const Entry& e : entries) {
      Append32(n, static_cast<uint32_t>(e.Item));
      Append32(n, static_cast<uint32_t>(e.Child));
      Append32(n, 0);
    }
    data_ += n;
    return at;
  }

  // The text as a chain of 528-byte blocks of up to PerBlock bytes each.
  int32_t AddText(const std::string& text, size_t per_block = 512) {
    const int32_t first = End();
    size_t pos = 0;
    do {
      const size_t n = std::min(per_block, text.size() - pos);
      const int32_t at = End();
      std::string b(16, '\0');
      Put(b, 0, static_cast<uint32_t>(at));
      Put(b, 4, 512);
      Put(b, 8, static_cast<uint32_t>(n));
      const bool last = pos + n >= text.size();
      Put(b, 12, last ? 0u : static_cast<uint32_t>(at + 528));
      std::string body = text.substr(pos, n);
      body.resize(512, '\0');
      data_ += b + body;
      pos += n;
    } while (pos < text.size());
    return first;
  }

  void SetRoot(int32_t node) { Patch32(0x30, static_cast<uint32_t>(node)); }
  void SetItemCount(int32_t count) { Patch32(0xC4, static_cast<uint32_t>(count)); }
  void Patch32(int32_t at, uint32_t v) { Put(data_, static_cast<size_t>(at), v); }

  const std::string& Data() const { return data_; }
  void Save(const std::string& path) const { std::ofstream(path, std::ios::binary) << data_; }

  // folders.dbx: one item per folder (index, parent, name, file), all in
  // the root node.
  struct FolderSpec {
    int32_t Index;
    std::string Name;
    std::string File;
  };
  static DbxBuilder Folders(const std::vector<FolderSpec>& folders) {
    DbxBuilder b;
    std::vector<Entry> entries;
    for (const FolderSpec& f : folders)
      entries.push_back({b.AddItem({Direct(0x80, static_cast<uint32_t>(f.Index)), Direct(0x81, 0),
                                    Text(0x02, f.Name), Text(0x03, f.File)}),
                         0});
    b.SetRoot(b.AddNode(entries));
    b.SetItemCount(static_cast<int32_t>(folders.size()));
    return b;
  }

  // A folder file: each message's text as a block chain, then its item,
  // then the root node listing the items. Offsets() gives each message's
  // first text block (its key), in order.
  struct MessageSpec {
    std::string Subject, FromName, FromAddress, To;
    uint64_t FileTime = 0;
    int32_t Flags = 0;
    std::string Text;
  };
  static DbxBuilder Messages(const std::vector<MessageSpec>& messages,
                             std::vector<int32_t>* offsets = nullptr) {
    DbxBuilder b;
    std::vector<Entry> entries;
    int n = 0;
    for (const MessageSpec& m : messages) {
      const int32_t text = b.AddText(m.Text);
      if (offsets) offsets->push_back(text);
      // Alternate the two ways a message stores its flags and text offset.
      const bool in_data = n++ % 2 == 0;
      entries.push_back(
          {b.AddItem({Direct(0x80, static_cast<uint32_t>(n)),
                      in_data ? U24(0x01, static_cast<uint32_t>(m.Flags))
                              : Direct(0x81, static_cast<uint32_t>(m.Flags)),
                      U64(0x02, m.FileTime), Text(0x08, m.Subject), Text(0x0D, m.FromName),
                      Text(0x13, m.To), Text(0x0E, m.FromAddress),
                      in_data ? U32(0x04, static_cast<uint32_t>(text))
                              : Direct(0x84, static_cast<uint32_t>(text))}),
           0});
    }
    b.SetRoot(b.AddNode(entries));
    b.SetItemCount(static_cast<int32_t>(messages.size()));
    return b;
  }

 private:
  static constexpr size_t kHeaderSize = 0x200;
  static void Put(std::string& s, size_t at, uint32_t v) {
    platform::le::Put32(reinterpret_cast<uint8_t*>(s.data() + at), v);
  }
  static void Append32(std::string& s, uint32_t v) {
    s.resize(s.size() + 4);
    Put(s, s.size() - 4, v);
  }
  std::string data_;
};
