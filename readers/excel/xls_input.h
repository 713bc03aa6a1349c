// TXLSInput: the byte stream a workbook's records are read from: the
// "Book" or "Workbook" stream of a compound file, or a bare BIFF file,
// both through libgsf. Owns its GObjects and releases them when destroyed.
// libgsf is initialised once per process, on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _GsfInput;
struct _GsfInfile;

class TXLSInput {
 public:
  ~TXLSInput();
  TXLSInput(const TXLSInput&) = delete;
  TXLSInput& operator=(const TXLSInput&) = delete;

  // True when the file begins with the compound-file signature.
  static bool IsStorageFile(const std::string& Path);
  // The bare file; null when it cannot be opened.
  static std::unique_ptr<TXLSInput> OpenFile(const std::string& Path);
  // The compound file's first element named "Book" or "Workbook" (Name
  // says which). Null with Error set: "" when the storage cannot be
  // opened, "File is not a Excel Workbook" when neither stream is there.
  static std::unique_ptr<TXLSInput> OpenStorageStream(const std::string& Path, std::string& Name,
                                                      std::string& Error);

  uint64_t Size() const;
  uint64_t Position() const;
  // Reads up to N bytes; the count read.
  size_t Read(uint8_t* Buffer, size_t N);
  // False when the position lies outside the stream.
  bool Seek(uint64_t Position);

 private:
  TXLSInput() = default;
  _GsfInfile* storage_ = nullptr;
  _GsfInput* file_ = nullptr;
  _GsfInput* stream_ = nullptr;  // the stream read (file_ itself for a bare file)
};
