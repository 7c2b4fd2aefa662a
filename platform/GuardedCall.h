#pragma once
// The failure boundary of every operation: no exception leaves it. A
// failure writes "rqx: Error in <class>.<operation> call..." to the debugger
// output and gives the operation's failure result instead.

#include <string>
#include <string_view>

#include "platform/DebugOutput.h"

// "rqx: Error in <where>" followed by `what`.
inline void WriteErrorLine(std::string_view where, std::string_view what) {
  std::string line = "rqx: Error in ";
  line.append(where).append(what);
  OutputDebugLine(line);
}

// "rqx: Error in <className>.<operation> call...", or "rqx: Error in
// <operation> call..." for a plain function (an empty class name).
inline void WriteCallFailure(std::string_view className, std::string_view operation) {
  std::string where(className);
  if (!where.empty()) where.append(".");
  where.append(operation);
  WriteErrorLine(where, " call...");
}

// Runs `body` and returns its result; when it throws, writes the failure line
// of `className` and `operation` and returns `failure` instead.
template <class Result, class Body>
Result GuardedCall(std::string_view className, std::string_view operation, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    WriteCallFailure(className, operation);
    return failure;
  }
}

// The same for an operation without a result.
template <class Body>
void GuardedCall(std::string_view className, std::string_view operation, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    WriteCallFailure(className, operation);
  }
}
