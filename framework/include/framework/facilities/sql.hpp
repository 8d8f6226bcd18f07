// SQL access over SQLite for the page (page name "sql"). Each loaded database has one connection
// (WAL journal, foreign keys enforced) on a thread of its own, so statements on one database run
// in the order they arrive and never block the UI thread. Values are always bound as
// parameters, never spliced into the statement text.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

namespace detail {
class SqlDatabase;
}

class SqlFacility : public Facility {
 public:
  SqlFacility();
  ~SqlFacility() override;

  std::string_view page_name() const override { return "sql"; }
  std::span<const PageCommand> page_commands() const override;
  // Loads the databases of the "sql" settings' "preload" list.
  void start(const ApplicationHandle& app) override;
  // Finishes every queued statement and closes every database.
  void stop(const ApplicationHandle& app) override;

  // Opens the database named by the connection text ("sqlite:letters.db" is letters.db in the
  // application's configuration folder) unless it is loaded already.
  Result<void> load(const ApplicationHandle& app, const std::string& db);
  std::shared_ptr<detail::SqlDatabase> find(std::string_view db) const;
  // Closes one database; false when it was not loaded.
  bool close(std::string_view db);
  void close_all();

 private:
  mutable std::mutex mutex_;  // guards databases_; held while a database opens
  std::map<std::string, std::shared_ptr<detail::SqlDatabase>, std::less<>> databases_;
};

// The database file a connection text names, below the configuration folder; nothing for a text
// of another form ("invalid connection url: {db}"). ":memory:" names an in-memory database.
Result<std::filesystem::path> sql_database_file(const ApplicationHandle& app, std::string_view db);

}  // namespace scrivan::framework
