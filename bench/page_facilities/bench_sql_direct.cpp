// The page's SQL benchmark done directly on SQLite from C++: N inserts with bound values, one
// statement each, then one select of every row, on a fresh table of a database opened as the
// SQL facility opens its own (WAL journal, foreign keys on). Prints the milliseconds taken.
//
//   bench_sql_direct DATABASE_FILE N
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool run(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One statement as the facility runs a page's call: prepared, bound, stepped, finalized.
bool insert(sqlite3* db, int i) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO bench_letters (title, n) VALUES (?, ?)", -1, &statement,
                         nullptr) != SQLITE_OK)
    return false;
  const std::string title = "letter " + std::to_string(i);
  sqlite3_bind_text(statement, 1, title.c_str(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(statement, 2, i);  // the page's numbers bind as REAL
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return done;
}

long select_all(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id, title, n FROM bench_letters ORDER BY id", -1, &statement,
                         nullptr) != SQLITE_OK)
    return -1;
  long rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    (void)sqlite3_column_int64(statement, 0);
    (void)sqlite3_column_text(statement, 1);
    (void)sqlite3_column_int64(statement, 2);
    ++rows;
  }
  sqlite3_finalize(statement);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_sql_direct DATABASE_FILE N\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK || !run(db, "PRAGMA journal_mode = WAL;") ||
      !run(db, "PRAGMA foreign_keys = ON;") || !run(db, "DROP TABLE IF EXISTS bench_letters") ||
      !run(db, "CREATE TABLE bench_letters (id INTEGER PRIMARY KEY, title TEXT, n INTEGER)")) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!insert(db, i)) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      return 1;
    }
  }
  const long rows = select_all(db);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - started;
  sqlite3_close(db);
  std::printf("%.3f %ld\n", elapsed.count(), rows);
  return rows == count ? 0 : 1;
}
