/*
 * Holds a report's deferred loads, at most one per command class name, and replays them. Each
 * command carries what it loads from: a file name, a transport made by CreateCopy, or the source
 * stream's remaining bytes read into its own memory stream.
 */
#include "report/rpt_delayed_commands.h"

#include <vector>

#include "report/rpt_report.h"
#include "report/rpt_transport.h"

namespace quire {

void TRptDelayedCommandManager::AddCommand(std::shared_ptr<IRptDelayedCommand> Cmd) {
  // A null command is dropped, and so is any command added while RunAll runs. Otherwise the
  // command replaces a waiting one of the same class name.
  if (FIsRunning || !Cmd) return;
  FCommands[Cmd->ClassName()] = std::move(Cmd);
}

void TRptDelayedCommandManager::RunAll() {
  if (FIsRunning) return;
  FIsRunning = true;
  // Mark clears FIsRunning on every exit, including when a Run throws; commands not yet run then
  // stay queued.
  struct Mark {
    bool& f;
    ~Mark() { f = false; }
  } mark{FIsRunning};
  while (!FCommands.empty()) {
    // begin() holds the smallest class name, so commands run in name order, and each is erased
    // before it runs.
    std::shared_ptr<IRptDelayedCommand> cmd = std::move(FCommands.begin()->second);
    FCommands.erase(FCommands.begin());
    cmd->Run();
  }
}

void TRptLoadFromFileCommand::Run() { FReport.LoadFromFile(FFileName, FExceptionIfNotFound); }

TRptLoadFromCommand::TRptLoadFromCommand(TRptReport& Report, const TRptCustomIOTransport& Filter, std::string FileName)
    : FReport(Report), FFilter(Filter.CreateCopy()), FFileName(std::move(FileName)) {}

TRptLoadFromCommand::~TRptLoadFromCommand() = default;

void TRptLoadFromCommand::Run() { FReport.LoadFromFilter(FFilter.get(), FFileName); }

TRptLoadFromStreamCommand::TRptLoadFromStreamCommand(TRptReport& Report, TStream& Source) : FReport(Report) {
  // Copies in 1 MiB pieces until Read returns 0; 2.5 MiB left in Source takes three reads with
  // data and a final empty one.
  constexpr int64_t kPiece = 1 << 20;
  std::vector<uint8_t> buf(static_cast<size_t>(kPiece));
  for (;;) {
    int64_t n = Source.Read(buf.data(), kPiece);
    if (n < 0) throw EStreamError("Stream read error");
    if (n == 0) break;
    FStream.WriteBuffer(buf.data(), n);
  }
  // Rewinds so that LoadFromStream starts at the first copied byte.
  FStream.SetPosition(0);
}

void TRptLoadFromStreamCommand::Run() { FReport.LoadFromStream(FStream); }

}  // namespace quire
