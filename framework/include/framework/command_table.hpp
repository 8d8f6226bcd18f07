// Command tables: the one place where a page command's name, its argument reader, where it runs
// and its body are written. The application's own commands and every facility use the same
// shape; the router looks a call's name up in the table and runs the entry.
//
// Writing a table:
//
//   Result<PathArgs> read_path_args(const CommandCall& call);          // the argument reader
//   Result<Json> exists(const CommandCall& call, PathArgs arguments);  // the body
//
//   constexpr PageCommand fs_commands[] = {
//       command_entry<read_path_args, exists>("exists", CommandRuns::OnRuntimeWorker),
//       command_entry<version>("version", CommandRuns::AtOnce),  // a body without arguments
//       {"open", CommandRuns::AtOnce, &run_open},                 // a runner of its own
//   };
//
// A reader returns Result<Args>; its error rejects the call before the body runs. A body
// returns Result<Json>, Result<Bytes>, Result<CommandValue> or Result<void> (answered null), and
// the entry answers the call with it; a body returning void instead takes the call itself
// (CommandCall&& first) and must answer it, now or later from any thread. An exception escaping
// a reader or body rejects that call only (run_within_failure_boundary).
#pragma once

#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/commands.hpp"

namespace scrivan::framework {

// CommandRuns and PageCommand are declared in framework/application.hpp (facilities list theirs).

// Runs the entry named `command` (matched whole, byte for byte) where the entry says, within the
// failure boundary. False, with the call left unanswered, when the table has no such name; a
// command for a runtime worker is reported as handled at once and answered from the worker.
bool run_from_table(std::string_view command, CommandCall& call,
                    std::span<const PageCommand> commands);
// The same, matching the call's own name (the application's commands).
bool dispatch_from_table(CommandCall& call, std::span<const PageCommand> commands);

namespace detail {

template <class Answer>
void answer_with(CommandCall&& call, Result<Answer> answer) {
  if constexpr (std::is_void_v<Answer>) {
    if (answer)
      answer_command(std::move(call), Json(nullptr));
    else
      answer_command(std::move(call), std::unexpected(std::move(answer.error())));
  } else if constexpr (std::is_same_v<Answer, Bytes>) {
    answer_command_bytes(std::move(call), std::move(answer));
  } else if constexpr (std::is_same_v<Answer, CommandValue>) {
    answer_command_value(std::move(call), std::move(answer));
  } else {
    if (answer)
      answer_command(std::move(call), Json(std::move(*answer)));
    else
      answer_command(std::move(call), std::unexpected(std::move(answer.error())));
  }
}

template <class T>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

template <auto Reader, auto Body>
void run_read_then_body(CommandCall&& call) {
  auto arguments = Reader(std::as_const(call));
  if (!arguments) {
    answer_command(std::move(call), std::unexpected(std::move(arguments.error())));
    return;
  }
  using Arguments = typename std::remove_cvref_t<decltype(arguments)>::value_type;
  if constexpr (std::is_void_v<std::invoke_result_t<decltype(Body), CommandCall&&, Arguments&&>>) {
    Body(std::move(call), std::move(*arguments));
  } else {
    auto answer = Body(std::as_const(call), std::move(*arguments));
    answer_with(std::move(call), std::move(answer));
  }
}

template <auto Body>
void run_body(CommandCall&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<decltype(Body), CommandCall&&>>) {
    Body(std::move(call));
  } else {
    auto answer = Body(std::as_const(call));
    answer_with(std::move(call), std::move(answer));
  }
}

}  // namespace detail

// An entry whose runner reads the arguments with Reader and hands them to Body.
template <auto Reader, auto Body>
constexpr PageCommand command_entry(std::string_view name, CommandRuns runs) {
  return PageCommand{name, runs, &detail::run_read_then_body<Reader, Body>};
}

// An entry whose Body reads what it needs from the call (or needs nothing).
template <auto Body>
constexpr PageCommand command_entry(std::string_view name, CommandRuns runs) {
  return PageCommand{name, runs, &detail::run_body<Body>};
}

}  // namespace scrivan::framework
