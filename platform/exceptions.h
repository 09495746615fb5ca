// The platform's exception classes.
//
// Every error the system raises derives from Exception, which carries only a
// message text.  Callers tell errors apart by class:
//   Exception         the platform's base exception class
//   EAbort            the silent abort: the default exception display shows
//                     nothing for it (a cancelled progress, an abandoned open)
//   EFOpenError       a file could not be opened by a stream
//   EStreamError      a stream read or write failed
//   EDatabaseError    the dataset framework's error class; the engine's
//                     errors derive from it
//   EParserError      the expression parser's error class
#pragma once

#include <exception>
#include <string>

namespace quire {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

private:
  std::string FMessage;
};

class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

class EStreamError : public Exception {
public:
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

class EParserError : public Exception {
public:
  using Exception::Exception;
};

// Raises EAbort: the silent abort.
[[noreturn]] void Abort();

}  // namespace quire
