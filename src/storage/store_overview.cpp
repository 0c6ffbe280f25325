/*
 * Builds the activity summary from two queries on one connection: totals over the whole items
 * table, then capture counts per local day. Only the second query is limited by start and end.
 */
#include "storage/store.hpp"

namespace quorvelin::storage {

Result<ActivityOverview> Store::overview(std::int64_t start, std::int64_t end) {
  // One hold of the lock: the totals and the days come from one state of the database.
  auto held = read_hold(SearchIndex::as_is);
  if (!held) return fail(held.error());
  Connection& connection = held->connection();

  ActivityOverview overview;
  {
    // sum() over no rows is NULL; coalesce turns it into 0 for an empty table.
    Statement totals = connection.prepare(
        "SELECT count(*),coalesce(sum(favorite),0),coalesce(sum(kind='image'),0),"
        "coalesce(sum(use_count),0) FROM items");
    if (totals.step() != SQLITE_ROW) return fail("Falha ao carregar atividade.");
    overview.total = totals.column_int(0);
    overview.favorites = totals.column_int(1);
    overview.images = totals.column_int(2);
    overview.uses = totals.column_int(3);
  }

  Statement days = connection.prepare(
      "SELECT strftime('%Y-%m-%d',captured_at,'unixepoch','localtime'),count(*) "
      "FROM capture_events WHERE captured_at>=?1 AND captured_at<?2 GROUP BY 1 ORDER BY 1");
  // The range is half-open: with 100 and 200, a capture at 199 counts and one at 200 does not.
  // Days without captures get no entry.
  if (!days || !days.bind_int(1, start) || !days.bind_int(2, end)) {
    return fail("Falha ao carregar calendário.");
  }
  int rc;
  while ((rc = days.step()) == SQLITE_ROW) {
    overview.days.push_back(ActivityDay{days.column_text(0), days.column_int(1)});
  }
  // The loop also ends on an error; the days gathered so far are then dropped.
  if (rc != SQLITE_DONE) return fail("Falha ao ler calendário.");
  return overview;
}

}  // namespace quorvelin::storage
