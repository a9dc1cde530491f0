#pragma once

#include <string>

#include "backend/admin_auth.h"
#include "backend/http_server.h"

namespace kivra::backend {

// The designer's dashboard, behind the admin token: `GET /admin/` is a page that draws the
// designer's tables as charts for a chosen range of days, from the JSON of
// `GET /admin/api/tables?from=YYYY-MM-DD&to=YYYY-MM-DD` and `GET /admin/api/experiments?...`
// (without a range: the 30 days up to the last day with events). The JSON is read from the
// PostgreSQL of `database` (a libpq connection text) in a read-only transaction; without one
// the API answers 503.
void AddDashboardRoutes(HttpServer& server, const AdminToken& admin, std::string database);

// The page itself, with `nonce` as the one value its scripts and styles may carry.
std::string DashboardPage(const std::string& nonce);

// True when `text` is a calendar day written YYYY-MM-DD (years 1970 to 9999).
bool IsDay(const std::string& text);

}  // namespace kivra::backend
