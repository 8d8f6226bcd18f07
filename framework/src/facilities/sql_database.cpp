/*
 * Runs SQL text on one SQLite connection, which a single worker thread uses once it has been
 * opened. open() prepares the connection and hands it to a SqlDatabase, whose thread takes posted
 * tasks from a queue, oldest first, and gives each the raw handle. execute_statements and
 * select_rows work on such a handle; both go through run_statements, which prepares, binds and
 * steps one statement after another. The mutex guards the queue and the stop flag, not the
 * connection.
 */
#include "sql_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text_fill.hpp"

namespace scrivan::framework::detail {
namespace {

// Call this right after the failing SQLite call: code and message belong to the connection's
// latest call, and a further one may replace them.
std::string database_error(sqlite3* connection) {
  return fill("error returned from database: (code: {}) {}",
              {std::to_string(sqlite3_extended_errcode(connection)), sqlite3_errmsg(connection)});
}

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// How the values of a whole query are taken by its placeholders.
struct Binder {
  // Held by reference, so the values must outlive the binder.
  const Json& values;
  // Counts on across statements: in "DELETE FROM a WHERE x = ?; DELETE FROM b WHERE y = ?" the
  // second statement takes values[1].
  std::size_t next_positional = 0;
};

std::optional<std::size_t> numbered(std::string_view digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text must be a number from 1 up: "12" gives 12, while "", "0", "1a" and a number too
  // large for size_t give nothing.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number == 0)
    return std::nullopt;
  return number;
}

// Which value a placeholder takes, or nothing for NULL; the refusal of named forms.
Result<const Json*> value_for(Binder& binder, const char* name) {
  std::size_t index = 0;
  // SQLite reports no name for a bare "?".
  if (name == nullptr) {
    index = binder.next_positional++;
  } else {
    const std::string_view text(name);
    const auto rest = text.substr(1);
    if (text.front() == '?') {
      index = numbered(rest).value_or(1) - 1;
    } else if (text.front() == '$') {
      // SQLite itself would take any name after "$", so the digits are checked here: "$2" becomes
      // index 1 and "$id" is refused.
      const auto number = numbered(rest);
      if (!number)
        return std::unexpected(
            fill("parameters with non-integer names are not currently supported: {}", {rest}));
      index = *number - 1;
    } else {
      return std::unexpected(fill("unsupported SQL parameter format: {}", {text}));
    }
  }
  // The null pointer is an answer, not an error: bind_value turns it into NULL. Values that are
  // not an array end here too.
  if (!binder.values.is_array() || index >= binder.values.size())
    return nullptr;
  return &binder.values[index];
}

// null → NULL, string → TEXT, every number → REAL, anything else → its JSON text.
int bind_value(sqlite3_stmt* statement, int position, const Json* value) {
  if (value == nullptr || value->is_null())
    return sqlite3_bind_null(statement, position);
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    return sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  if (value->is_number())
    return sqlite3_bind_double(statement, position, value->get<double>());
  // The dumped text dies with this function, so SQLITE_TRANSIENT makes SQLite take a copy.
  // Booleans land here as well: true is bound as the text "true".
  const auto text = value->dump();
  return sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

Result<void> bind_all(sqlite3* connection, sqlite3_stmt* statement, Binder& binder) {
  const int count = sqlite3_bind_parameter_count(statement);
  // SQLite counts parameters from 1, and a repeated "$1" shares one position, so it is bound once.
  for (int position = 1; position <= count; ++position) {
    auto value = value_for(binder, sqlite3_bind_parameter_name(statement, position));
    if (!value)
      return std::unexpected(value.error());
    if (bind_value(statement, position, *value) != SQLITE_OK)
      return std::unexpected(database_error(connection));
  }
  return {};
}

std::string upper(const char* text) {
  std::string result = text == nullptr ? "" : text;
  std::ranges::transform(result, result.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

Json column_value(sqlite3_stmt* statement, int column) {
  const int type = sqlite3_column_type(statement, column);
  if (type == SQLITE_NULL)
    return nullptr;
  // An expression such as count(*) has no declared type; upper() turns that null into an empty
  // string and the stored type decides.
  const auto declared = upper(sqlite3_column_decltype(statement, column));
  if (declared == "BOOLEAN")
    return sqlite3_column_int64(statement, column) != 0;
  // Date columns skip the number branches, so an integer 5 stored in a DATE column is answered as
  // the text "5".
  const bool as_text = declared == "DATE" || declared == "TIME" || declared == "DATETIME";
  if (type == SQLITE_INTEGER && !as_text)
    return sqlite3_column_int64(statement, column);
  if (type == SQLITE_FLOAT && !as_text)
    return sqlite3_column_double(statement, column);
  if (type == SQLITE_BLOB) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    return Json(std::vector<std::uint8_t>(bytes, bytes + size));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  // Asked after sqlite3_column_text, because that call may convert the value and change its byte
  // count.
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
  return std::string(text, size);
}

// Keys in column order, as the page expects them.
nlohmann::ordered_json row_object(sqlite3_stmt* statement) {
  auto row = nlohmann::ordered_json::object();
  const int columns = sqlite3_column_count(statement);
  // Two columns of the same name share one key: "SELECT 1 AS a, 2 AS a" gives {"a":2}.
  for (int column = 0; column < columns; ++column)
    row[sqlite3_column_name(statement, column)] = column_value(statement, column);
  return row;
}

// Runs each statement of the query; `on_row` sees every result row.
Result<void> run_statements(sqlite3* connection, std::string_view query, const Json& values,
                            const std::function<void(sqlite3_stmt*)>& on_row) {
  Binder binder{values};
  const char* rest = query.data();
  const char* end = query.data() + query.size();
  // Each prepare takes one statement and leaves `tail` at the next. No transaction is opened here,
  // so a failing statement does not undo the ones before it.
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(connection, rest, static_cast<int>(end - rest), &raw, &tail) !=
        SQLITE_OK)
      return std::unexpected(database_error(connection));
    Statement statement(raw);
    rest = tail;
    if (!statement)
      continue;  // only white space or a comment was left
    if (auto bound = bind_all(connection, statement.get(), binder); !bound)
      return bound;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
      on_row(statement.get());
    if (step != SQLITE_DONE)
      return std::unexpected(database_error(connection));
  }
  return {};
}

}  // namespace

struct SqlDatabase::Connection {
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close_v2(handle); }
};

Result<std::shared_ptr<SqlDatabase>> SqlDatabase::open(const std::filesystem::path& file) {
  auto connection = std::make_unique<Connection>();
  // NOMUTEX leaves it to this class to keep threads apart: open() uses the handle first, and the
  // worker thread starts only afterwards.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &connection->handle, flags, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and is closed by Connection.
    if (connection->handle == nullptr)
      return std::unexpected(std::string("error returned from database: out of memory"));
    return std::unexpected(database_error(connection->handle));
  }
  sqlite3_extended_result_codes(connection->handle, 1);
  // The foreign key setting belongs to the connection, not to the file, so it has to be made at
  // every open.
  for (const char* pragma : {"PRAGMA journal_mode = WAL;", "PRAGMA foreign_keys = ON;"}) {
    if (sqlite3_exec(connection->handle, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(database_error(connection->handle));
  }
  return std::make_shared<SqlDatabase>(std::move(connection));
}

SqlDatabase::SqlDatabase(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), thread_([this] { run(); }) {}

SqlDatabase::~SqlDatabase() {
  {
    // Set under the mutex, so the worker cannot miss the wake-up between its test and its wait.
    // The last owner must let go on another thread, since a thread cannot join itself.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable())
    thread_.join();
}

void SqlDatabase::post(std::function<void(sqlite3*)> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SqlDatabase::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty())
      return;  // stopping, and everything queued has run
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked while the task runs, so post() does not wait for SQL and a task may itself post
    // another.
    lock.unlock();
    try {
      task(connection_->handle);
    } catch (...) {
      // A task answers its own call; one that throws has dropped it, which rejects it.
    }
    lock.lock();
  }
}

Result<Json> execute_statements(sqlite3* connection, std::string_view query, const Json& values) {
  // Rows changed by this query's statements alone (DDL leaves sqlite3_changes stale).
  const auto before = sqlite3_total_changes64(connection);
  auto ran = run_statements(connection, query, values, [](sqlite3_stmt*) {});
  if (!ran)
    return std::unexpected(ran.error());
  // The row id is that of the connection's latest insert, so a query that inserts nothing may
  // report an earlier one.
  return Json::array(
      {sqlite3_total_changes64(connection) - before, sqlite3_last_insert_rowid(connection)});
}

Result<CommandValue> select_rows(sqlite3* connection, std::string_view query, const Json& values) {
  auto rows = nlohmann::ordered_json::array();
  auto ran = run_statements(connection, query, values, [&](sqlite3_stmt* statement) {
    rows.push_back(row_object(statement));
  });
  if (!ran)
    return std::unexpected(ran.error());
  // Stored text may hold invalid UTF-8, on which a strict dump would throw; here the bad bytes are
  // replaced.
  return JsonText{rows.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace scrivan::framework::detail
