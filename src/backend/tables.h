#pragma once

namespace kivra::backend {

// The designer's tables in PostgreSQL: the split of packed event names into columns of the
// events table, and the views over it (daily active and new installations, sessions, retention,
// the level funnel, deaths, videos, coins, experiments). One transaction; safe to run again.
extern const char* const kTablesSql;

}  // namespace kivra::backend
