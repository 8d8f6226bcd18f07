// One SQLite connection on a thread of its own, and the statement runners of the SQL facility.
// Private to the facilities.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/commands.hpp"
#include "framework/result.hpp"

struct sqlite3;

namespace scrivan::framework::detail {

class SqlDatabase {
 public:
  // Opens (creating) the file with a WAL journal and foreign keys enforced.
  static Result<std::shared_ptr<SqlDatabase>> open(const std::filesystem::path& file);

  // Runs the task on the connection's thread, after the tasks posted before it.
  void post(std::function<void(sqlite3*)> task);

  // Runs every queued task, then closes the connection.
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  struct Connection;  // closes the handle
  explicit SqlDatabase(std::unique_ptr<Connection> connection);

 private:
  void run();

  std::unique_ptr<Connection> connection_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable wake_;
  std::deque<std::function<void(sqlite3*)>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

// The statements of `query` in order, with `values` bound: "?" takes the next value, "?N" and
// "$N" take values[N-1], a placeholder beyond the values binds NULL. Answers
// [rowsAffected, lastInsertId].
Result<Json> execute_statements(sqlite3* connection, std::string_view query, const Json& values);
// The same, answering the rows of every statement as objects keyed by column name.
Result<CommandValue> select_rows(sqlite3* connection, std::string_view query, const Json& values);

}  // namespace scrivan::framework::detail
