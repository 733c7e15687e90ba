// The configuration tables, the built-in roles and their localised names: what start-up runs on
// a new or older configuration database.
#pragma once

#include "store/db.h"

namespace tbn::store {

void create_config_tables(Db& db);  // throws on failure ("Failed to create tables…")
void seed_roles(Db& db);            // throws on a failed insertion ("seed role…")
void localise_builtin_names(Db& db);

}  // namespace tbn::store
