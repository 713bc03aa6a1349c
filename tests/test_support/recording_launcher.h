// RecordingLauncher: a TItemLauncher that starts nothing and records every
// command it was asked to run, as its argument vector ("ShowItems" and
// "MoveToTrash" calls as two-element vectors).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/actions/item_launcher.h"

class RecordingLauncher : public TItemLauncher {
 public:
  bool Start(const std::vector<std::string>& Argv) override { return Record(Argv, true); }
  bool ShowItems(const std::string& Path) override {
    return Record({"ShowItems", Path}, ShowItemsAnswer);
  }
  bool MoveToTrash(const std::string& Path) override { return Record({"MoveToTrash", Path}, true); }

  std::vector<std::vector<std::string>> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // What ShowItems answers (false: no file manager on the bus).
  bool ShowItemsAnswer = true;

 private:
  bool Record(std::vector<std::string> Argv, bool Answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(std::move(Argv));
    return Answer;
  }
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> commands_;
};
