// RunGuarded: one step of a longer sequence (the end of a run, a save, a
// job) run so that an exception it throws is logged and the sequence goes
// on. The log line is the step's name followed by the exception's text
// ("Exception TINDX.New_Indx_Finish 4 disk full"), or the name alone for an
// exception that is not a std::exception.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

// Runs Step(); true when it returned, false when it threw (the exception
// logged through Log, a callable taking a std::string).
template <typename LogFn, typename StepFn>
bool RunGuarded(std::string_view Where, const LogFn& Log, StepFn&& Step) {
  try {
    std::forward<StepFn>(Step)();
    return true;
  } catch (const std::exception& e) {
    Log(std::string(Where) + " " + e.what());
  } catch (...) {
    Log(std::string(Where));
  }
  return false;
}
