// Deferred loads: a load a report is asked for while it is busy (its engine
// runs, its script runs or it is being prepared) waits in the report's
// TRptDelayedCommandManager and runs when the report finishes preparing.
//
// At most one command of each kind waits: adding a command replaces a
// pending one of the same class name (the last request wins).  RunAll runs
// the pending commands in the order of their class names, each removed
// before it runs; commands added while RunAll is running are ignored.
//
// Commands are shared (reference counted); a command keeps everything it
// needs to run (a copy of the stream's data, its own transport).  Not
// thread-safe.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/streams.h"

namespace quire {

class TRptReport;
class TRptCustomIOTransport;

class IRptDelayedCommand {
public:
  virtual ~IRptDelayedCommand() = default;
  virtual std::string ClassName() const = 0;
  virtual void Run() = 0;
};

class TRptDelayedCommandManager {
public:
  TRptDelayedCommandManager() = default;
  void AddCommand(std::shared_ptr<IRptDelayedCommand> Cmd);
  void RunAll();
  void Clear() { FCommands.clear(); }
  int Count() const { return static_cast<int>(FCommands.size()); }
  bool IsRunning() const { return FIsRunning; }

private:
  std::map<std::string, std::shared_ptr<IRptDelayedCommand>> FCommands;
  bool FIsRunning = false;
};

// LoadFromFile(FileName, ExceptionIfNotFound) again.
class TRptLoadFromFileCommand : public IRptDelayedCommand {
public:
  TRptLoadFromFileCommand(TRptReport& Report, std::string FileName, bool ExceptionIfNotFound)
      : FReport(Report), FFileName(std::move(FileName)), FExceptionIfNotFound(ExceptionIfNotFound) {}
  std::string ClassName() const override { return "TRptLoadFromFileCommand"; }
  void Run() override;

private:
  TRptReport& FReport;
  std::string FFileName;
  bool FExceptionIfNotFound;
};

// LoadFromFilter with its own copy of the transport.
class TRptLoadFromCommand : public IRptDelayedCommand {
public:
  TRptLoadFromCommand(TRptReport& Report, const TRptCustomIOTransport& Filter, std::string FileName);
  ~TRptLoadFromCommand() override;
  std::string ClassName() const override { return "TRptLoadFromCommand"; }
  void Run() override;

private:
  TRptReport& FReport;
  std::unique_ptr<TRptCustomIOTransport> FFilter;
  std::string FFileName;
};

// LoadFromStream of a copy of the source stream from its position to its
// end.
class TRptLoadFromStreamCommand : public IRptDelayedCommand {
public:
  TRptLoadFromStreamCommand(TRptReport& Report, TStream& Source);
  std::string ClassName() const override { return "TRptLoadFromStreamCommand"; }
  void Run() override;

private:
  TRptReport& FReport;
  TMemoryStream FStream;
};

}  // namespace quire
