// An in-memory Extended MAPI for tests: a tree of stores, folders, messages,
// recipients and attachments described as plain values (FakeMapiData), with
// switches that make single steps fail, so that every error path of the
// wrappers and the readers can be driven. The provider numbers every store,
// folder and message with an entry id of its own when it is made; the data is
// fixed from then on. FakeMapiProvider counts its calls for the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mapi/mapi_objects.h"

namespace platform::mapi {

struct FakeAttachment {
  int32_t Method = ATTACH_BY_VALUE;
  PropRow Props;                    // PR_DISPLAY_NAME, PR_ATTACH_FILENAME, PR_ATTACH_SIZE, ...
  std::optional<std::string> Data;  // PR_ATTACH_DATA_BIN; none: no data property
  bool FailOpen = false;
  bool FailProps = false;
  bool FailStream = false;
};

struct FakeRecipient {
  std::string Name;
  int32_t Type = MAPI_TO;
};

struct FakeMessage {
  PropRow Props;                    // PR_SUBJECT, PR_SENDER_NAME, PR_IMPORTANCE, ...
  std::optional<std::string> Body;  // PR_BODY; none: no plain-text body
  std::vector<FakeRecipient> Recipients;
  std::vector<FakeAttachment> Attachments;
  bool FailOpen = false;
  bool FailProps = false;
  bool FailRecipients = false;
  bool FailAttachments = false;
  std::string EntryId;  // set by the provider
};

struct FakeFolder {
  std::string Name;
  std::optional<std::string> ContainerClass;
  std::vector<FakeFolder> SubFolders;
  std::vector<FakeMessage> Messages;
  bool FailOpen = false;
  bool FailName = false;
  bool FailHierarchy = false;
  bool FailContents = false;
  std::string EntryId;  // set by the provider
};

struct FakeStore {
  std::string Name;
  bool Default = true;
  FakeFolder Root;             // the IPM subtree
  std::vector<int> InboxPath;  // subfolder indexes from Root to the receive folder
  bool FailOpen = false;
  bool FailReceiveFolder = false;
  bool NoSubtree = false;  // the store has no PR_IPM_SUBTREE_ENTRYID
  std::string EntryId;     // set by the provider
};

struct FakeMapiData {
  std::vector<FakeStore> Stores;
  bool FailInitialize = false;
  bool FailLogon = false;
  bool FailAddressBook = false;
  bool FailStoresTable = false;
};

// What the provider saw.
struct FakeMapiCalls {
  int Initialize = 0;
  int Uninitialize = 0;
  int Logon = 0;
  int Logoff = 0;
  uint32_t InitializeFlags = 0;
  uint32_t LogonFlags = 0;
};

class FakeMapiProvider : public MapiProvider {
 public:
  explicit FakeMapiProvider(FakeMapiData Data);
  ~FakeMapiProvider() override;

  HResult Initialize(uint32_t Version, uint32_t Flags) override;
  void Uninitialize() override;
  HResult LogonEx(uint32_t UIParam, const std::string& Profile, const std::string& Password,
                  uint32_t Flags, std::unique_ptr<MapiSession>& Session) override;

  const FakeMapiCalls& Calls() const;
  // The data with its entry ids filled in.
  const FakeMapiData& Data() const;

  struct World;

 private:
  std::shared_ptr<World> World_;
};

// Property helpers for building fake data.
PropRow FakeMessageProps(const std::string& Subject, const std::string& SenderName,
                         const std::string& SenderAddress, uint64_t DeliveryFileTime,
                         std::optional<int32_t> Importance);
FakeAttachment FakeFileAttachment(const std::string& Name, const std::string& Data);

}  // namespace platform::mapi
