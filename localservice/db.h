#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// A thin wrapper over one SQLite connection. The service serialises every use
// of it behind its own mutex, so the wrapper itself does no locking.
class Db
{
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool open(const std::string& path, std::string& error);
    bool exec(const std::string& sql);
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return _db; }

private:
    sqlite3* _db = nullptr;
};

// One prepared statement; bind with 1-based indexes, then step() row by row.
class Stmt
{
public:
    Stmt(Db& db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, int v) { return bind(i, int64_t(v)); }
    Stmt& bind(int i, double v);
    Stmt& bind(int i, const std::string& v);
    Stmt& bind(int i, const char* v) { return bind(i, std::string(v)); }
    Stmt& bindNull(int i);

    bool step(); // true while a row is available
    bool run();  // executes to the end; true on success
    void reset();

    int64_t i64(int col) const;
    double dbl(int col) const;
    std::string text(int col) const;
    bool isNull(int col) const;
    bool ok() const { return _stmt != nullptr; }

private:
    sqlite3_stmt* _stmt = nullptr;
    bool _failed = false;
};
