/*
 * Wraps one libpq connection: the URL is checked before anything is sent, then statements run
 * through Execute, or through Send and Receive as a pair. Results pass into PgResult, which frees
 * them, and a failed statement ends in Fail, which throws with the shown URL. Transaction drives
 * BEGIN, COMMIT and ROLLBACK over the same connection, so it must not outlive it. Notifications
 * need Listen once before WaitForNotification has anything to find.
 */
#include "service/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <vector>

namespace n27 {
namespace {

// libpq's messages run over several lines ("ERROR: ...\nDETAIL: ..."): one line of them.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string line;
  // The trailing newline is already gone, so no "; " is left at the end: "ERROR: a\nDETAIL: b\n"
  // becomes "ERROR: a; DETAIL: b".
  for (const char c : text) {
    if (c == '\n')
      line += "; ";
    else if (c != '\r')
      line += c;
  }
  return line;
}

}  // namespace

void CheckHeadOfficeUrl(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    // Copied before the message is freed. libpq may leave it null, when memory runs out for
    // instance, hence the fallback words.
    const std::string why = error ? OneLine(error) : "it does not read as one";
    PQfreemem(error);
    throw InputError("head office URL " + ShownUrl(url) + ": " + why);
  }
  // Only noted in the loop and thrown after PQconninfoFree, so the option array is not leaked. An
  // empty password counts as none.
  bool password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
    if (std::string_view(option->keyword) == "password" && option->val != nullptr && *option->val != 0) password = true;
  PQconninfoFree(options);
  if (password)
    throw InputError("head office URL " + ShownUrl(url) +
                     ": holds a password; put it in a passfile (?passfile=PATH or PGPASSFILE)");
  // libpq falls back to this variable when the URL gives no password, and would then not look into
  // the passfile.
  if (const char* environment = std::getenv("PGPASSWORD"); environment != nullptr && *environment != 0)
    throw InputError("PGPASSWORD is set: head office's password is taken from a passfile only (?passfile=PATH or PGPASSFILE)");
}

int PgResult::Rows() const { return PQntuples(m_result.get()); }
bool PgResult::Null(int row, int column) const { return PQgetisnull(m_result.get(), row, column) != 0; }
// The view points into the result's own memory and is valid only while this PgResult lives. NULL
// reads as an empty text, so only Null tells the two apart.
std::string_view PgResult::Text(int row, int column) const {
  return {PQgetvalue(m_result.get(), row, column), static_cast<size_t>(PQgetlength(m_result.get(), row, column))};
}
// Reads the text form: "42" gives 42, while NULL and a text that does not start with a number give
// 0.
int64_t PgResult::Number(int row, int column) const { return std::strtoll(PQgetvalue(m_result.get(), row, column), nullptr, 10); }
void PgResult::Free::operator()(pg_result* result) const { PQclear(result); }

PgConnection::PgConnection(const std::string& url) : m_shownUrl(ShownUrl(url)) {
  CheckHeadOfficeUrl(url);
  // The URL's own settings win over these, which come first: a connection that cannot be made
  // fails within seconds, and one whose peer went away is found out by keepalives instead of
  // a statement waiting for ever.
  const char* keywords[] = {
      "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count", "application_name", "dbname", nullptr};
  // A silent peer is given up after about 10 + 3 * 5 = 25 seconds.
  const char* values[] = {"10", "10", "5", "3", "n27", url.c_str(), nullptr};
  // The last argument, 1, lets libpq expand dbname as a whole connection URL. Later entries
  // override earlier ones, so dbname has to stay last.
  m_connection = PQconnectdbParams(keywords, values, 1);
  if (m_connection == nullptr) throw HeadOfficeError("head office " + m_shownUrl + ": out of memory");
  if (PQstatus(m_connection) != CONNECTION_OK) {
    // The message belongs to the connection and is copied before PQfinish. The destructor does not
    // run when a constructor throws, so the connection is closed by hand.
    const std::string why = OneLine(PQerrorMessage(m_connection));
    PQfinish(m_connection);
    m_connection = nullptr;
    throw HeadOfficeError("head office " + m_shownUrl + ": " + why);
  }
  // Texts travel as UTF-8 whatever the server's default.
  PQsetClientEncoding(m_connection, "UTF8");
  // The server's notices (a connection ended by a shutdown, ...) would go to stderr as libpq
  // writes them, over several lines; a failure is reported from the statement that failed.
  PQsetNoticeProcessor(
      m_connection, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(m_connection); }

void PgConnection::Fail(const std::string& what) const { throw HeadOfficeError("head office " + m_shownUrl + ": " + what); }

PgResult PgConnection::Execute(const char* sql, std::initializer_list<PgValue> values) {
  std::vector<const char*> texts;
  // Borrowed pointers, good for this call only; a null pointer is how libpq takes NULL.
  for (const PgValue& value : values) texts.push_back(value ? value->c_str() : nullptr);
  // Without parameter types the server infers them. The final 0 asks for results in text form,
  // which Text and Number rely on.
  PgResult result(PQexecParams(m_connection, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.m_result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(OneLine(PQerrorMessage(m_connection)));
  return result;
}

void PgConnection::Send(const char* sql, std::initializer_list<PgValue> values) {
  std::vector<const char*> texts;
  for (const PgValue& value : values) texts.push_back(value ? value->c_str() : nullptr);
  // libpq has copied the values into its own buffer when this returns, so the caller's strings may
  // go. Each Send needs its Receive before the next statement: libpq refuses a second Send, and
  // Execute would discard the waiting result.
  if (PQsendQueryParams(m_connection, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr, nullptr, 0) == 0)
    Fail(OneLine(PQerrorMessage(m_connection)));
}

PgResult PgConnection::Receive() {
  PgResult first(PQgetResult(m_connection));
  // A statement gives one result and then none; what follows is read so the connection is free.
  while (pg_result* more = PQgetResult(m_connection)) PQclear(more);
  // With no statement sent, the result is null and libpq reports it as a fatal error, so this
  // throws too.
  const ExecStatusType status = PQresultStatus(first.m_result.get());
  if (first.m_result == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK))
    Fail(OneLine(PQerrorMessage(m_connection)));
  return first;
}

void PgConnection::RunScript(const char* sql) {
  // PQexec accepts several statements in one text, which PQexecParams does not. It stops at the
  // first that fails and returns that error, otherwise the last statement's result.
  const PgResult result(PQexec(m_connection, sql));
  const ExecStatusType status = PQresultStatus(result.m_result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(OneLine(PQerrorMessage(m_connection)));
}

PgConnection::Transaction::Transaction(PgConnection& connection) : m_connection(connection) { m_connection.Execute("BEGIN"); }

PgConnection::Transaction::~Transaction() {
  // On a lost connection there is nobody to send ROLLBACK to; the server drops the open
  // transaction itself.
  if (m_done || PQstatus(m_connection.m_connection) != CONNECTION_OK) return;
  // Not through Execute, which could throw out of a destructor.
  PQclear(PQexec(m_connection.m_connection, "ROLLBACK"));
}

void PgConnection::Transaction::Commit() {
  // Set first, so a COMMIT that throws is not followed by a ROLLBACK.
  m_done = true;
  m_connection.Execute("COMMIT");
}

void PgConnection::Listen(const char* channel) {
  // LISTEN takes no parameters, so the name goes into the text as a quoted identifier. Quoting
  // also keeps its case: whoever notifies must spell the channel the same way.
  char* quoted = PQescapeIdentifier(m_connection, channel, std::char_traits<char>::length(channel));
  if (quoted == nullptr) Fail(OneLine(PQerrorMessage(m_connection)));
  const std::string sql = std::string("LISTEN ") + quoted;
  PQfreemem(quoted);
  Execute(sql.c_str());
}

std::optional<std::string> PgConnection::WaitForNotification(std::chrono::milliseconds timeout) {
  const auto take = [this]() -> std::optional<std::string> {
    PGnotify* notification = PQnotifies(m_connection);
    if (notification == nullptr) return std::nullopt;
    std::string payload = notification->extra ? notification->extra : "";
    PQfreemem(notification);
    return payload;
  };
  // A notification may have been read along with an earlier statement's result. The socket would
  // then show nothing new, and poll would wait out the whole timeout.
  if (std::optional<std::string> waiting = take()) return waiting;
  pollfd watched{PQsocket(m_connection), POLLIN, 0};
  if (watched.fd < 0) Fail("the connection is lost");
  const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return std::nullopt;  // a signal: the caller looks again
  if (ready > 0 && PQconsumeInput(m_connection) == 0) Fail(OneLine(PQerrorMessage(m_connection)));
  // One notification per call; others stay queued for the next. None may come back before the
  // timeout, since the bytes read need not hold a notification.
  return take();
}

}  // namespace n27
