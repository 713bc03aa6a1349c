// TINDXCONF.BindLibraries: the run-time bindings of the full configuration.
#include "pipeline/config/indx_conf_libraries.h"
#include "platform/idle_time.h"
#include "platform/registry.h"

void TINDXCONF::BindLibraries() {
  libraries_ = std::make_unique<Libraries>();
  GetLastInputInfoProc = std::shared_ptr<platform::IdleTimeSource>(platform::OpenX11IdleSource());

  AddplainConvert = nullptr;
  if (libraries_->addplain.OpenInstalled("addplain.dll")) {
    AddplainConvert = libraries_->addplain.Function<TAddplainConvertProc>("_myconvert@16");
    if (!AddplainConvert) libraries_->addplain.Close();
  }

  // Extended MAPI is the platform's own provider (platform/mapi), built into
  // the program: it is always there, so the Outlook crawl and live Outlook
  // mail follow the same rule, the enabled format alone.
  MapiAvailable = true;

  ChmModule = false;
  ChmStart = nullptr;
  ChmGoNext = nullptr;
  ChmRead = nullptr;
  ChmFinish = nullptr;
  platform::DynLib& chm = libraries_->chmplain;
  if (chm.OpenInstalled("chmplain.dll")) {
    auto start = chm.Function<TChmStartProc>("_chm_start@16");
    auto next = chm.Function<TChmGoNextProc>("_chm_gonext@4");
    auto read = chm.Function<TChmReadProc>("_chm_read@4");
    auto finish = chm.Function<TChmFinishProc>("_chm_finish@0");
    if (start && next && read && finish) {
      ChmModule = true;
      ChmStart = start;
      ChmGoNext = next;
      ChmRead = read;
      ChmFinish = finish;
    } else {
      chm.Close();
    }
  }
}

void TINDXCONF::RegisterMapiApp() {
  auto key = platform::RegKey::Open(platform::RegRoot::LocalMachine,
                                    "Software\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps",
                                    platform::RegAccess::ReadWrite);
  if (!key) return;
  const std::string program = "deskseek";
  auto current = key->ReadString(program);
  if (!current || current->empty()) key->WriteString(program, "Microsoft Outlook");
}
