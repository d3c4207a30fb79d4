// A connection to head office's PostgreSQL through libpq: statements with their values bound
// as parameters (never written into the statement's text), results, transactions, and a wait
// for a notification. A URL that holds a password is refused: the password belongs in a
// passfile (the URL's passfile parameter, or PGPASSFILE), so that it is never in a store's
// configuration, a process list or a log. Every failure is an exception of one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/errors.h"
#include "service/store_config.h"

struct pg_conn;
struct pg_result;

namespace n27 {

// Head office could not be reached, or refused or failed a statement. Its message is one
// line and names the URL without any password.
class HeadOfficeError : public ScaleError {
 public:
  using ScaleError::ScaleError;
};

// Throws InputError when the URL holds a password, PGPASSWORD is set, or it does not read as
// a connection URL.
void CheckHeadOfficeUrl(const std::string& url);

// A statement's result; rows and columns from 0.
class PgResult {
 public:
  explicit PgResult(pg_result* result) : m_result(result) {}
  int Rows() const;
  bool Null(int row, int column) const;
  std::string_view Text(int row, int column) const;
  int64_t Number(int row, int column) const;

 private:
  struct Free {
    void operator()(pg_result* result) const;
  };
  friend class PgConnection;
  std::unique_ptr<pg_result, Free> m_result;
};

// A parameter's value in PostgreSQL's text form; none is NULL.
using PgValue = std::optional<std::string>;

class PgConnection {
 public:
  // Connects; throws InputError for a URL CheckHeadOfficeUrl refuses, HeadOfficeError when
  // head office cannot be reached or refuses the login.
  explicit PgConnection(const std::string& url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs a statement with its values as parameters $1, $2, ...; throws HeadOfficeError.
  PgResult Execute(const char* sql, std::initializer_list<PgValue> values = {});

  // The same in two halves, so that the caller can work while head office runs it: Send
  // returns once the statement is sent, Receive waits for its result.
  void Send(const char* sql, std::initializer_list<PgValue> values);
  PgResult Receive();

  // Runs a script of this program's own, of several statements, with no values from outside.
  void RunScript(const char* sql);

  // BEGIN, and ROLLBACK unless committed.
  class Transaction {
   public:
    explicit Transaction(PgConnection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

   private:
    PgConnection& m_connection;
    bool m_done = false;
  };

  // LISTEN on a channel this program names (never one from outside).
  void Listen(const char* channel);
  // Waits up to `timeout` for a notification; its payload, or none when the time ran out.
  // Throws HeadOfficeError when the connection is lost.
  std::optional<std::string> WaitForNotification(std::chrono::milliseconds timeout);

  const std::string& Url() const { return m_shownUrl; }

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  pg_conn* m_connection = nullptr;
  std::string m_shownUrl;
};

}  // namespace n27
