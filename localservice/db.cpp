/*
 * Wraps one SQLite connection and its prepared statements. Db::open must succeed before anything
 * else, since every method hands the raw handle straight to SQLite. Stmt borrows that handle, and
 * lastInsertId() and changes() report whichever statement last ran on the connection.
 */
#include "db.h"

#include <cstdio>

Db::~Db()
{
    if (_db)
        sqlite3_close(_db);
}

bool Db::open(const std::string& path, std::string& error)
{
    if (sqlite3_open_v2(path.c_str(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, so its message is used when
        // there is one. The handle stays in _db, and the destructor closes it.
        error = _db ? sqlite3_errmsg(_db) : "cannot open database";
        return false;
    }
    sqlite3_busy_timeout(_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    return true;
}

bool Db::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        fprintf(stderr, "vantor-local-service: sql error: %s\n", err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

int64_t Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(_db);
}

int Db::changes() const
{
    return sqlite3_changes(_db);
}

Stmt::Stmt(Db& db, const char* sql)
{
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &_stmt, nullptr) != SQLITE_OK) {
        fprintf(stderr, "vantor-local-service: sql prepare error: %s in %s\n", sqlite3_errmsg(db.handle()),
                sql);
        // After a failed prepare the statement is null: binds do nothing, reads return 0 or empty,
        // step and run return false, and ok() reports it.
        _stmt = nullptr;
    }
}

Stmt::~Stmt()
{
    if (_stmt)
        sqlite3_finalize(_stmt);
}

Stmt& Stmt::bind(int i, int64_t v)
{
    if (_stmt)
        sqlite3_bind_int64(_stmt, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, double v)
{
    if (_stmt)
        sqlite3_bind_double(_stmt, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, const std::string& v)
{
    if (_stmt)
        sqlite3_bind_text(_stmt, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bindNull(int i)
{
    if (_stmt)
        sqlite3_bind_null(_stmt, i);
    return *this;
}

bool Stmt::step()
{
    if (!_stmt || _failed)
        return false;
    int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // The error sticks in _failed, so later steps return false until reset().
    if (rc != SQLITE_DONE) {
        _failed = true;
        fprintf(stderr, "vantor-local-service: sql step error: %s\n",
                sqlite3_errmsg(sqlite3_db_handle(_stmt)));
    }
    return false;
}

bool Stmt::run()
{
    while (step()) {
    }
    return _stmt && !_failed;
}

void Stmt::reset()
{
    if (_stmt) {
        sqlite3_reset(_stmt);
        // Bindings are cleared as well, so a reused statement must bind every parameter again.
        sqlite3_clear_bindings(_stmt);
    }
    _failed = false;
}

int64_t Stmt::i64(int col) const
{
    return _stmt ? sqlite3_column_int64(_stmt, col) : 0;
}

double Stmt::dbl(int col) const
{
    return _stmt ? sqlite3_column_double(_stmt, col) : 0.0;
}

std::string Stmt::text(int col) const
{
    if (!_stmt)
        return {};
    const unsigned char* t = sqlite3_column_text(_stmt, col);
    // The byte count is read after the text so that it matches the converted UTF-8. A NULL column
    // gives an empty string, which only isNull() tells apart.
    int n = sqlite3_column_bytes(_stmt, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(n)) : std::string();
}

bool Stmt::isNull(int col) const
{
    return !_stmt || sqlite3_column_type(_stmt, col) == SQLITE_NULL;
}
