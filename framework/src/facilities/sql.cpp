/*
 * Gives pages SQLite databases, named by connection strings such as "sqlite:app.db". The facility
 * maps each string to an open database under a mutex. Execute and select look the database up and
 * queue the statement on its own thread, which also answers the call. A database must therefore be
 * loaded, by the page or by the preload setting, before statements can use it.
 */
#include "framework/facilities/sql.hpp"

#include <system_error>

#include "framework/base_directory.hpp"
#include "framework/command_table.hpp"
#include "sql_database.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace {

constexpr std::string_view scheme = "sqlite:";
constexpr std::string_view memory_name = ":memory:";

std::string not_loaded(std::string_view db) {
  return detail::fill("database {} not loaded", {db});
}

Result<std::string> read_db(const CommandCall& call) {
  return command_argument<std::string>(call, "db");
}

struct StatementArgs {
  std::string db;
  std::string query;
  Json values;
};

Result<StatementArgs> read_statement_args(const CommandCall& call) {
  auto db = read_db(call);
  if (!db)
    return std::unexpected(db.error());
  auto query = command_argument<std::string>(call, "query");
  if (!query)
    return std::unexpected(query.error());
  auto values = command_argument<JsonArray>(call, "values");
  if (!values)
    return std::unexpected(values.error());
  // Wraps the array as Json because the statement functions take their values in that form.
  return StatementArgs{std::move(*db), std::move(*query), Json(std::move(*values))};
}

// These two overloads let on_database_thread take statement functions that return either a
// CommandValue or Json.
Result<CommandValue> command_value(Result<CommandValue> answer) {
  return answer;
}
Result<CommandValue> command_value(Result<Json> answer) {
  if (!answer)
    return std::unexpected(std::move(answer.error()));
  return CommandValue(std::move(*answer));
}

// Hands the call to the database's own thread, which answers it.
template <auto run>
void on_database_thread(CommandCall&& call, StatementArgs arguments) {
  // Holds a shared pointer, so a close on another thread cannot destroy the database before the
  // statement is queued.
  auto database = shared_state<SqlFacility>(call.application()).find(arguments.db);
  if (!database) {
    answer_command(std::move(call), std::unexpected(not_loaded(arguments.db)));
    return;
  }
  // The call sits behind a shared pointer so that the lambda can be copied even though it owns the
  // call. The arguments move in too, as the statement runs after this function has returned.
  database->post([call = std::make_shared<CommandCall>(std::move(call)),
                  arguments = std::move(arguments)](sqlite3* connection) {
    answer_command_value(std::move(*call),
                         command_value(run(connection, arguments.query, arguments.values)));
  });
}

Result<Json> load(const CommandCall& call, std::string db) {
  auto loaded = shared_state<SqlFacility>(call.application()).load(call.application(), db);
  if (!loaded)
    return std::unexpected(loaded.error());
  return Json(db);
}

// Without `db` it closes every database and succeeds even when none is open; a named one must be
// loaded.
Result<Json> close(const CommandCall& call) {
  auto db = optional_command_argument<std::string>(call, "db");
  if (!db)
    return std::unexpected(db.error());
  auto& facility = shared_state<SqlFacility>(call.application());
  if (!*db) {
    facility.close_all();
    return Json(true);
  }
  if (!facility.close(**db))
    return std::unexpected(not_loaded(**db));
  return Json(true);
}

// Load and close may wait for the disk or for queued statements, so they run on a worker. The
// other two only queue their work and can run at once.
constexpr PageCommand sql_commands[] = {
    command_entry<read_db, load>("load", CommandRuns::OnRuntimeWorker),
    command_entry<read_statement_args, on_database_thread<detail::execute_statements>>(
        "execute", CommandRuns::AtOnce),
    command_entry<read_statement_args, on_database_thread<detail::select_rows>>(
        "select", CommandRuns::AtOnce),
    command_entry<close>("close", CommandRuns::OnRuntimeWorker),
};

}  // namespace

SqlFacility::SqlFacility() = default;
SqlFacility::~SqlFacility() = default;

std::span<const PageCommand> SqlFacility::page_commands() const {
  return sql_commands;
}

// "sqlite:data/app.db" gives data/app.db inside the configuration folder, and "sqlite::memory:"
// gives ":memory:" with no folder.
Result<std::filesystem::path> sql_database_file(const ApplicationHandle& app, std::string_view db) {
  const auto invalid = [&] {
    return std::unexpected(detail::fill("invalid connection url: {}", {db}));
  };
  if (!db.starts_with(scheme))
    return invalid();
  const auto name = db.substr(scheme.size());
  if (name == memory_name)
    return std::filesystem::path(memory_name);
  // Databases stay inside the configuration folder: the page names them, never other files.
  const std::filesystem::path relative(name);
  // An embedded null is refused because a C string would end there and name a different file.
  if (name.empty() || relative.is_absolute() || name.find('\0') != std::string_view::npos)
    return invalid();
  // Rejects any ".." part, even in "a/../b.db", which would stay inside the folder.
  for (const auto& part : relative) {
    if (part == "..")
      return invalid();
  }
  auto folder = resolve_base_directory(app, BaseDirectory::AppConfig);
  if (!folder)
    return std::unexpected(folder.error());
  return *folder / relative;
}

Result<void> SqlFacility::load(const ApplicationHandle& app, const std::string& db) {
  auto file = sql_database_file(app, db);
  if (!file)
    return std::unexpected(file.error());
  // Held until the database is stored, so two loads of one name cannot both open it. The second
  // finds it and succeeds without doing anything.
  std::lock_guard lock(mutex_);
  if (databases_.contains(db))
    return {};
  // An in-memory database has no parent folder to create.
  if (*file != memory_name) {
    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    if (error)
      return std::unexpected("could not create " + file->parent_path().string() + ": " +
                             error.message());
  }
  auto database = detail::SqlDatabase::open(*file);
  if (!database)
    return std::unexpected(database.error());
  // The key is the whole connection string, so find and close need the same spelling, scheme
  // included.
  databases_.emplace(db, std::move(*database));
  return {};
}

std::shared_ptr<detail::SqlDatabase> SqlFacility::find(std::string_view db) const {
  std::lock_guard lock(mutex_);
  const auto found = databases_.find(db);
  return found == databases_.end() ? nullptr : found->second;
}

bool SqlFacility::close(std::string_view db) {
  std::shared_ptr<detail::SqlDatabase> closing;
  {
    std::lock_guard lock(mutex_);
    const auto found = databases_.find(db);
    if (found == databases_.end())
      return false;
    // Moved out before the erase, so that erasing does not destroy the database under the lock.
    closing = std::move(found->second);
    databases_.erase(found);
  }
  return true;  // `closing` finishes its queue and closes here, outside the lock
}

void SqlFacility::close_all() {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
  // released first and the databases close without blocking other callers.
  std::map<std::string, std::shared_ptr<detail::SqlDatabase>, std::less<>> closing;
  std::lock_guard lock(mutex_);
  closing.swap(databases_);
}

void SqlFacility::start(const ApplicationHandle& app) {
  const auto& settings = application_context(app).configuration.plugin_settings;
  const auto sql = settings.find("sql");
  if (sql == settings.end() || !sql->second.contains("preload"))
    return;
  // Entries that are not strings are skipped, and a failed load does not stop the ones after it.
  for (const auto& db : sql->second["preload"]) {
    // A database that cannot be opened now is opened by the page's own load, which reports why.
    if (db.is_string())
      (void)load(app, db.get<std::string>());
  }
}

void SqlFacility::stop(const ApplicationHandle&) {
  close_all();
}

}  // namespace scrivan::framework
