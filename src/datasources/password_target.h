// Where a stored data-source password may go: it stays with the kind, host and port it was
// entered for. Stateless; any thread.
#pragma once

#include "store/data_sources.h"

namespace tbn {

// True when a record's stored password may stay as its target changes from `before` to
// `after`: the client of its kind, the host and the port are the same, or the record is an SQLite
// file before and after, which sends its password nowhere. Otherwise a change that brings no new
// password must clear the stored one.
bool password_may_stay(const store::DataSourceTarget& before, const store::DataSourceTarget& after);

}  // namespace tbn
