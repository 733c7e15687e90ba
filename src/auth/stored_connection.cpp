/*
 * Loads a data source's row and turns it into connection settings, deciphering the password on the
 * way. A failed load passes its error on, and nothing is deciphered.
 */
#include "auth/stored_connection.h"

#include "auth/secret_cipher.h"

namespace tbn {

// Taken by value so that the strings can be moved out. A password that does not decipher is used
// as stored, so this step has no error to report.
ConnectionSettings decipher_connection(store::StoredConnection stored) {
    return ConnectionSettings{.db_type = std::move(stored.db_type),
                              .host = std::move(stored.host),
                              .port = stored.port,
                              .user = std::move(stored.user),
                              .password = decrypt_stored_password(stored.enciphered_password),
                              .database = std::move(stored.database),
                              .file_path = std::move(stored.file_path)};
}

Result<ConnectionSettings> load_connection_settings(store::Db& db, std::int64_t data_source_id) {
    auto stored = store::load_stored_connection(db, data_source_id);
    if (!stored) return std::unexpected(stored.error());
    return decipher_connection(*std::move(stored));
}

}  // namespace tbn
